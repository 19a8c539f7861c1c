/*
 * Lets the user edit one trigger of a scheduled task as plain fields and shows at once what those
 * fields come to. Start loads a trigger and the day to judge it by, SetForm spreads it over the
 * controls, and every later change reads the controls back with Form and converts them with
 * TriggerOfForm for the preview. OK runs the same conversion: a pass is stored in trigger_ and
 * closes the window, a failure puts a message under its field and keeps the window open. The
 * scheduler is asked only for descriptions; nothing is written to it here.
 */
#include "dialogs/TaskEdit.h"

#include "dialogs/Buttons.h"
#include "ui/Help.h"
#include "ui/HelpContexts.h"
#include "ui/Mnemonics.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The position in this list is the form's Interval, which TriggerTypeOfInterval turns into a
// trigger type, so the order is part of the data: "One time only" has to stay at index 3.
const char* const kKinds[] = {
    "Daily",         "Weekly",   "Monthly", "One time only", "When my computer starts",
    "When I log on", "When idle"};

// The days of the week as the window lists them, Monday first: caption,
// object name, bit of the day mask.
const struct {
    // The letter after & is the Alt key of the box. The seven letters differ from each other and
    // from B, T, D, E and O, which the labels and the OK button use; a repeated letter would no
    // longer reach its control directly.
    const char* caption;
    const char* name;
    // Sunday is bit 0 although it is listed last. The same number indexes Weekday_ and kDayNames.
    int bit;
} kWeekdays[] = {
    {"&Mon", "CBMonday", 1},   {"T&ue", "CBTuesday", 2}, {"&Wed", "CBWednesday", 3},
    {"T&hu", "CBThursday", 4}, {"&Fri", "CBFriday", 5},  {"S&at", "CBSaturday", 6},
    {"&Sun", "CBSunday", 0},
};

// Indexed by the day's bit, so Sunday comes first here, unlike in kWeekdays. A screen reader gets
// these full names in place of the short captions.
const char* const kDayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};

// The buddy must already exist. It takes the focus on the label's Alt key and gets the caption as
// its accessible name, so "At &time (hh:mm):" is read as "At time (hh:mm)".
QLabel* makeLabel(QWidget* parent, const QString& text, QWidget* buddy) {
    auto* l = new QLabel(text, parent);
    l->setBuddy(buddy);
    QString name = ui::WithoutMnemonic(text);
    if (name.endsWith(u':'))
        name.chop(1);
    buddy->setAccessibleName(name);
    return l;
}

// Pads but does not cut: 7 gives "07", 12 stays "12".
QString twoDigits(int n) {
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

} // namespace

TTaskEdit::TTaskEdit(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TTaskEdit"));
    setWindowTitle(QStringLiteral("Schedule of the backup copying"));
    ui::SetHelpContext(this, hc::BTaskExtended);

    KindBox_ = new QComboBox(this);
    KindBox_->setObjectName(QStringLiteral("KindBox"));
    for (const char* kind : kKinds)
        KindBox_->addItem(QString::fromLatin1(kind));
    TimeEdit_ = new QLineEdit(this);
    TimeEdit_->setObjectName(QStringLiteral("TimeEdit"));
    TimeEdit_->setPlaceholderText(QStringLiteral("hh:mm"));
    TimeEdit_->setMaxLength(8);
    DayEdit_ = new QLineEdit(this);
    DayEdit_->setObjectName(QStringLiteral("DayEdit"));
    DayEdit_->setMaxLength(4);
    DateEdit_ = new QLineEdit(this);
    DateEdit_->setObjectName(QStringLiteral("DateEdit"));
    DateEdit_->setPlaceholderText(QStringLiteral("dd.mm.yyyy"));
    DateEdit_->setMaxLength(12);
    // Short fields: a time, a day, a date.
    const int digit = fontMetrics().horizontalAdvance(QStringLiteral("0"));
    TimeEdit_->setMinimumWidth(digit * 9);
    DayEdit_->setMinimumWidth(digit * 6);
    DateEdit_->setMinimumWidth(digit * 14);

    auto* days = new QFrame(this);
    days->setObjectName(QStringLiteral("PWeekdays"));
    days->setAccessibleName(QStringLiteral("Days of the week"));
    auto* dayRow = new QHBoxLayout(days);
    dayRow->setContentsMargins(0, 0, 0, 0);
    for (const auto& d : kWeekdays) {
        auto* box = new QCheckBox(QString::fromLatin1(d.caption), days);
        box->setObjectName(QString::fromLatin1(d.name));
        box->setAccessibleName(QString::fromLatin1(kDayNames[d.bit]));
        // Stored by bit, not by place in the row, so Form and SetForm can use the index as the
        // mask's bit. All seven slots must be filled, since later loops use them without a null
        // test.
        Weekday_[d.bit] = box;
        dayRow->addWidget(box);
    }
    dayRow->addStretch(1);

    // The labels are indexed by the check's field, and the names follow the order of that
    // enumeration. None gets no label, which is why Start tests for null.
    for (int f = TTriggerFormCheck::Time; f <= TTriggerFormCheck::Date; ++f) {
        static const char* const names[] = {"", "LTimeError", "LWeekdaysError", "LDayError",
                                            "LDateError"};
        errors_[f] = errorLabel(names[f]);
    }

    // Each message has a grid row of its own below its field and takes no room while hidden. The
    // row number advances with the last widget of a row.
    auto* grid = new QGridLayout;
    int row = 0;
    grid->addWidget(makeLabel(this, QStringLiteral("Run the &backup:"), KindBox_), row, 0);
    grid->addWidget(KindBox_, row++, 1, 1, 2);
    grid->addWidget(makeLabel(this, QStringLiteral("At &time (hh:mm):"), TimeEdit_), row, 0);
    grid->addWidget(TimeEdit_, row++, 1);
    grid->addWidget(errors_[TTriggerFormCheck::Time], row++, 1, 1, 2);
    // No buddy here: the caption stands for seven boxes, and each has its own Alt key.
    auto* daysLabel = new QLabel(QStringLiteral("On the days:"), this);
    grid->addWidget(daysLabel, row, 0);
    grid->addWidget(days, row++, 1, 1, 2);
    grid->addWidget(errors_[TTriggerFormCheck::Weekdays], row++, 1, 1, 2);
    grid->addWidget(makeLabel(this, QStringLiteral("&Day of the month:"), DayEdit_), row, 0);
    grid->addWidget(DayEdit_, row++, 1);
    grid->addWidget(errors_[TTriggerFormCheck::Day], row++, 1, 1, 2);
    grid->addWidget(makeLabel(this, QStringLiteral("On the dat&e:"), DateEdit_), row, 0);
    grid->addWidget(DateEdit_, row++, 1);
    grid->addWidget(errors_[TTriggerFormCheck::Date], row++, 1, 1, 2);
    grid->setColumnStretch(2, 1);

    auto* preview = new QFrame(this);
    preview->setObjectName(QStringLiteral("PPreview"));
    preview->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto* previewGrid = new QGridLayout(preview);
    const auto previewRow = [preview, previewGrid](int r, const QString& caption,
                                                   const char* name) {
        auto* value = new QLabel(preview);
        value->setObjectName(QString::fromLatin1(name));
        value->setWordWrap(true);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setAccessibleName(QString(caption).remove(u':'));
        auto* label = new QLabel(caption, preview);
        previewGrid->addWidget(label, r, 0, Qt::AlignTop);
        previewGrid->addWidget(value, r, 1);
        return value;
    };
    LPreviewStatus_ = previewRow(0, QStringLiteral("Status:"), "LPreviewStatus");
    LPreviewCron_ = previewRow(1, QStringLiteral("Crontab:"), "LPreviewCron");
    LPreviewRecord_ = previewRow(2, QStringLiteral("Task record:"), "LPreviewRecord");
    previewGrid->setColumnStretch(1, 1);
    // Room for two lines of each, so the window keeps its size as they change.
    for (QLabel* l : {LPreviewStatus_, LPreviewCron_, LPreviewRecord_}) {
        l->setMinimumHeight(l->fontMetrics().lineSpacing() * 2);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }

    BOK_ = MakeButton(this, "BOK", QStringLiteral("&OK"), hc::BTaskExtended);
    // Enter in a text field therefore presses OK and runs its check.
    BOK_->setDefault(true);
    BOK_->setAutoDefault(true);
    QPushButton* cancel = MakeButton(this, "BCancel", QStringLiteral("Cancel"), hc::BTaskExtended);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BOK_);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(preview);
    layout->addStretch(1);
    layout->addLayout(buttons);
    setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('x')) * 64);

    // OK must not be tied to accept directly, or a form that fails the check would close the
    // window. Cancel leaves trigger_ as it was.
    connect(BOK_, &QPushButton::clicked, this, [this] { BOKClick(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(KindBox_, &QComboBox::currentIndexChanged, this, [this] {
        enableFields();
        showPreview();
    });
    // A field changed: its message goes, the preview follows.
    const auto changed = [this](TTriggerFormCheck::TField field) {
        return [this, field] {
            errors_[field]->clear();
            errors_[field]->hide();
            showPreview();
        };
    };
    connect(TimeEdit_, &QLineEdit::textChanged, this, changed(TTriggerFormCheck::Time));
    connect(DayEdit_, &QLineEdit::textChanged, this, changed(TTriggerFormCheck::Day));
    connect(DateEdit_, &QLineEdit::textChanged, this, changed(TTriggerFormCheck::Date));
    for (QCheckBox* box : Weekday_)
        connect(box, &QCheckBox::toggled, this, changed(TTriggerFormCheck::Weekdays));
    ui::InstallHelpKey(this);
    // Has to come last, since it fills the controls made above. It gives the window a complete
    // daily trigger until the caller starts it with another.
    Start(MakeTrigger(tiDaily, QDateTime::currentDateTime()), QDate::currentDate());
}

QLabel* TTaskEdit::errorLabel(const char* name) {
    auto* l = new QLabel(this);
    l->setObjectName(QString::fromLatin1(name));
    l->setWordWrap(true);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, QColor(0xB0, 0x00, 0x20));
    l->setPalette(palette);
    l->hide();
    return l;
}

// today_ is set before SetForm because the preview drawn there already converts against it. The
// messages are cleared by hand: a field whose text stays the same sends no change signal, so its
// old message would remain.
void TTaskEdit::Start(const TTaskTrigger& trigger, const QDate& today) {
    today_ = today;
    trigger_ = trigger;
    SetForm(FormOfTrigger(trigger));
    for (QLabel* l : errors_) {
        if (l) {
            l->clear();
            l->hide();
        }
    }
    KindBox_->setFocus();
}

// Reads disabled fields too; which of them count is left to TriggerOfForm. The boxes become a
// mask: Monday and Friday are bits 1 and 5, so 2 + 32 = 34.
TTriggerForm TTaskEdit::Form() const {
    TTriggerForm form;
    form.Interval = KindBox_->currentIndex();
    form.Time = TimeEdit_->text();
    for (int bit = 0; bit < 7; ++bit) {
        if (Weekday_[bit]->isChecked())
            form.Weekdays = static_cast<std::uint16_t>(form.Weekdays | (1u << bit));
    }
    form.Day = DayEdit_->text();
    form.Date = DateEdit_->text();
    return form;
}

void TTaskEdit::SetForm(const TTriggerForm& form) {
    KindBox_->setCurrentIndex(form.Interval);
    TimeEdit_->setText(form.Time);
    for (int bit = 0; bit < 7; ++bit)
        Weekday_[bit]->setChecked(form.Weekdays & (1u << bit));
    DayEdit_->setText(form.Day);
    DateEdit_->setText(form.Date);
    // The setters above signal only real changes, and the preview they cause may see a half-filled
    // form. These two calls cover an unchanged kind and show the finished form.
    enableFields();
    showPreview();
}

// Trigger types other than the four tested here use none of the fields. Disabling keeps the
// contents, so going from Weekly to Daily and back finds the same days ticked.
void TTaskEdit::enableFields() {
    const std::uint32_t type = TriggerTypeOfInterval(KindBox_->currentIndex());
    TimeEdit_->setEnabled(type == ttOnce || type == ttDaily || type == ttWeekly ||
                          type == ttMonthlyDate);
    for (QCheckBox* box : Weekday_)
        box->setEnabled(type == ttWeekly);
    DayEdit_->setEnabled(type == ttMonthlyDate);
    DateEdit_->setEnabled(type == ttOnce);
}

void TTaskEdit::showPreview() {
    TTaskTrigger t;
    // The check's message is not shown here, so a half-typed time is not marked as an error while
    // the user is typing. The result goes to a local trigger and leaves trigger_ alone.
    const TTriggerFormCheck check = TriggerOfForm(Form(), today_, t);
    if (!check.Passed()) {
        const QString none = QStringLiteral("(the fields do not make a schedule yet)");
        LPreviewStatus_->setText(none);
        LPreviewCron_->setText(none);
        LPreviewRecord_->setText(none);
    } else {
        showTrigger(t);
    }
    // The labels are found by their captions; a screen reader hears what
    // they show as their descriptions.
    for (QLabel* l : {LPreviewStatus_, LPreviewCron_, LPreviewRecord_})
        l->setAccessibleDescription(l->text());
}

void TTaskEdit::showTrigger(const TTaskTrigger& t) {
    LPreviewStatus_->setText(TTaskScheduler::TriggerDescription(t));
    // An empty text means that the trigger has no crontab line; the preview then tells a start at
    // logon from one that cannot be made.
    const QString cron = TTaskScheduler::CronSchedule(t);
    if (!cron.isEmpty())
        LPreviewCron_->setText(cron + QStringLiteral(" followed by the command that starts the "
                                                     "express backup"));
    else if (t.TriggerType == ttAtLogon)
        LPreviewCron_->setText(QStringLiteral("no line: an autostart entry starts the backup "
                                              "when you log on"));
    else
        LPreviewCron_->setText(QStringLiteral("no line: this computer cannot start it"));
    // Each arg call fills the lowest markers left, so the calls must keep the order of the
    // numbers. For 7:05 on 9 March 2026 the end reads "start 07:05, begins 09.03.2026".
    LPreviewRecord_->setText(
        QStringLiteral("trigger type %1, words %2, %3, %4, start %5:%6, begins %7.%8.%9")
            .arg(t.TriggerType)
            .arg(t.TypeWords[0])
            .arg(t.TypeWords[1])
            .arg(t.TypeWords[2])
            .arg(twoDigits(t.StartHour), twoDigits(t.StartMinute), twoDigits(t.BeginDay),
                 twoDigits(t.BeginMonth))
            .arg(t.BeginYear));
}

// None is tested first because it has no label to read.
QString TTaskEdit::FieldMessage(TTriggerFormCheck::TField field) const {
    return field == TTriggerFormCheck::None ? QString() : errors_[field]->text();
}

// Also runs for a check that passed: the field is then None, so every message is emptied and
// hidden and the focus stays where it is.
void TTaskEdit::showCheck(const TTriggerFormCheck& check) {
    // Indexed by the check's field. The days are represented by Monday, the first box in the row.
    QWidget* fields[] = {nullptr, TimeEdit_, Weekday_[1], DayEdit_, DateEdit_};
    for (int f = TTriggerFormCheck::Time; f <= TTriggerFormCheck::Date; ++f) {
        const bool failed = f == check.Field;
        errors_[f]->setText(failed ? check.Message : QString());
        errors_[f]->setVisible(failed);
    }
    // A screen reader hears the message with the field it belongs to.
    TimeEdit_->setAccessibleDescription(FieldMessage(TTriggerFormCheck::Time));
    for (QCheckBox* box : Weekday_)
        box->setAccessibleDescription(FieldMessage(TTriggerFormCheck::Weekdays));
    DayEdit_->setAccessibleDescription(FieldMessage(TTriggerFormCheck::Day));
    DateEdit_->setAccessibleDescription(FieldMessage(TTriggerFormCheck::Date));
    // The window grows to show the whole message.
    if (isVisible() && layout()) {
        // Brings the layout up to date with the message just shown before it is measured. Wrapped
        // text makes the height depend on the width; the window is only ever made taller here.
        layout()->activate();
        const int wanted = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width())
                                                         : layout()->totalSizeHint().height();
        if (wanted > height())
            resize(width(), wanted);
    }
    if (QWidget* field = fields[check.Field]) {
        field->setFocus();
        // Selected text is replaced by the next typing. A day box is no line edit and just gets
        // the focus.
        if (auto* edit = qobject_cast<QLineEdit*>(field))
            edit->selectAll();
    }
}

// True when the window was accepted. The check uses the day given to Start, not the clock, so OK
// and the preview agree even past midnight.
bool TTaskEdit::BOKClick() {
    TTaskTrigger t;
    const TTriggerFormCheck check = TriggerOfForm(Form(), today_, t);
    showCheck(check);
    if (!check.Passed())
        return false;
    // Stored before accept, whose signals may lead a listener to read the trigger. After a failed
    // check the earlier trigger is still in place.
    trigger_ = t;
    accept();
    return true;
}
