/*
 * Shows a tree of backup copies beside the details of the selected one, and lets the user verify a
 * copy, delete it, or delete the older chains. BuildCopyTree fills the model from a folder and
 * sets built_; a change of the current row then runs CTVCopyChange, which finds the copy by name
 * and fills the labels, the application list and the comment. Both deleting handlers ask first,
 * take the copies lock, and change the model with deleting_ set, so that selection signals are
 * ignored meanwhile. After a deletion, showAfterDeleting brings the details back in step with the
 * tree. Verifying is left to whoever receives verifyRequested.
 */
#include "wizard/ManagerPage.h"

#include "dialogs/Question.h"
#include "engine/Log.h"
#include "engine/UBackup.h"
#include "jobs/CopiesLock.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "settings/Routines.h"
#include "ui/Help.h"
#include "ui/HelpContexts.h"
#include "ui/Messages.h"
#include "wizard/ForgetDialog.h"

#include <QFont>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// QT_TRANSLATE_NOOP only marks a text for extraction; it is translated when a member passes it to
// tr(). The context given here has to stay equal to the class name, or tr() would not find the
// translation.
const char* const kNotSelected =
    QT_TRANSLATE_NOOP("TManagerPage", "The copy for removing is not selected.");
// Used twice: before the question, when the tree shows child rows, and again when the deletion
// itself reports that other copies depend on this one.
const char* const kBaseForOthers = QT_TRANSLATE_NOOP(
    "TManagerPage",
    "Cannot remove the copy, since it is base for others.\n\rRemove at first copies on her "
    "based, and then it.");
const char* const kSure =
    QT_TRANSLATE_NOOP("TManagerPage", "You are sure, what want to remove a copy?");
const char* const kNotFound =
    QT_TRANSLATE_NOOP("TManagerPage", "The copy \"%1\" is not found in the folder of copies.");
// %1 takes the copy's name, %2 the lines about what could not be deleted, joined by line breaks.
const char* const kNotAllDeleted =
    QT_TRANSLATE_NOOP("TManagerPage", "The copy \"%1\" was not deleted completely:\n%2");

// A label that shows a value beside its caption; a screen reader finds it by
// the caption and reads the value as its description. Its width is reserved for a
// sample of its longest usual value, so the page is laid out wide enough
// before any copy is shown; a longer value (an archive name) is shown with
// its middle elided and whole in the tooltip.
class TValueLabel : public QLabel {
public:
    // The sample is only measured, never shown; the label starts with no text.
    TValueLabel(const QString& sample, QWidget* parent) : QLabel(parent), sample_(sample) {}

    // The width comes from the sample and not from the text, so a long archive name cannot push
    // the page wider; the height stays QLabel's own. Measuring with the current font keeps the
    // reserve right when the font changes.
    QSize minimumSizeHint() const override {
        const QSize base = QLabel::minimumSizeHint();
        const QMargins m = contentsMargins();
        return {fontMetrics().horizontalAdvance(sample_) + m.left() + m.right(), base.height()};
    }
    // The label asks for no more than its minimum. Extra width comes from the form, whose growth
    // policy lets the fields widen.
    QSize sizeHint() const override { return minimumSizeHint(); }
    void setValue(const QString& value) {
        setText(value);
        // The accessible name is the caption, so the value goes with it as
        // the description a screen reader reads after the name.
        setAccessibleDescription(value);
        // The width at this moment decides. The empty string matters as much as the value: it
        // removes the tooltip left by the copy shown before.
        setToolTip(fontMetrics().horizontalAdvance(value) > contentsRect().width() ? value
                                                                                   : QString());
    }

protected:
    // Replaces QLabel's painting altogether. The text is elided anew at each paint for the width
    // of that moment, while text() keeps the whole value.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect r = contentsRect();
        // Drawing through the style, with the label's palette, enabled state and foreground role,
        // keeps the value looking like an ordinary label in any theme.
        style()->drawItemText(&painter, r, static_cast<int>(alignment()), palette(), isEnabled(),
                              fontMetrics().elidedText(text(), Qt::ElideMiddle, r.width()),
                              foregroundRole());
    }

private:
    QString sample_;
};

// The page keeps its value labels as plain QLabel pointers, so the cast is unchecked: pass only
// labels made by valueLabel. A caption label given here would be undefined behaviour.
void setValue(QLabel* label, const QString& value) {
    static_cast<TValueLabel*>(label)->setValue(value);
}

// Makes a label that setValue accepts. The name is copied into the object name, so the caller's
// buffer need not outlive the call; the parent owns the label.
TValueLabel* valueLabel(const char* name, const QString& caption, const QString& sample,
                        QWidget* parent) {
    auto* label = new TValueLabel(sample, parent);
    label->setObjectName(QLatin1String(name));
    label->setAccessibleName(caption);
    return label;
}

// Adds the caption and value labels as one row of a form.
void addRow(QFormLayout* form, const QString& caption, QLabel* value) {
    // The caption is created without a parent; adding it to the form hands it to the widget that
    // carries the layout. Its object name derives from the value's, so LMDate gets LMDateCaption.
    auto* label = new QLabel(caption);
    label->setObjectName(value->objectName() + QStringLiteral("Caption"));
    form->addRow(label, value);
}

// The form becomes the parent's layout at once, so the parent must not have one yet. Letting the
// fields grow gives the value labels the spare width, and less of a long name is elided.
QFormLayout* newForm(QWidget* parent) {
    auto* form = new QFormLayout(parent);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setLabelAlignment(Qt::AlignLeft);
    return form;
}

} // namespace

// Builds the left column, then the three tabs, then the layout that joins them. The group boxes
// and labels have to exist before clearDetails runs at the end, since it touches each of them.
TManagerPage::TManagerPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PManager"));
    setAccessibleName(tr("Backup Manager"));

    // The page's title, as the wizard shows the titles of its pages.
    auto* title = new QLabel(tr("Backup Manager"), this);
    title->setObjectName(QStringLiteral("PManagerTitle"));
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.2);
    title->setFont(font);

    // The tree of copies with "Delete copy" under it.
    CTVCopy = new TCheckTreeView(this);
    CTVCopy->setObjectName(QStringLiteral("CTVCopy"));
    CTVCopy->EnabledCheck = false; // a tree of copies, without marks
    CTVCopy->setAccessibleName(tr("Backup copies"));
    ui::SetHelpContext(CTVCopy, hc::CTVCopy);
    // The model goes in before the lines below: the columns to hide and size come from it, and
    // setModel gives the view a new selection model, so a connection made earlier would listen to
    // the wrong one.
    CTVCopy->setModel(&model_);
    // Hidden columns can still be read through the model; CTVCopyChange takes the creation date
    // from one of them.
    for (int c = TCopyModel::ColumnCreated; c < TCopyModel::ColumnCount; ++c)
        CTVCopy->setColumnHidden(c, true);
    CTVCopy->setHeaderHidden(true);
    // Long names scroll rather than being cut.
    CTVCopy->header()->setStretchLastSection(false);
    CTVCopy->header()->setSectionResizeMode(TCopyModel::ColumnName, QHeaderView::ResizeToContents);
    CTVCopy->setEditTriggers(QAbstractItemView::NoEditTriggers);
    CTVCopy->setSelectionMode(QAbstractItemView::SingleSelection);
    CTVCopy->setContextMenuPolicy(Qt::CustomContextMenu);
    CTVCopy->setMinimumWidth(140);
    // Two filters are needed because key presses arrive at the view itself, while mouse presses
    // arrive at its viewport.
    CTVCopy->installEventFilter(this);
    CTVCopy->viewport()->installEventFilter(this);
    connect(CTVCopy->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                // While copies are being deleted the current row jumps about in a model that is
                // still changing. Showing details then could look up a copy that has just gone and
                // raise an error message.
                if (!deleting_)
                    CTVCopyChange(current);
            });

    BMDelete = new QPushButton(tr("&Delete copy"), this);
    BMDelete->setObjectName(QStringLiteral("BMDelete"));
    BMDelete->setAccessibleName(tr("Delete copy"));
    ui::SetHelpContext(BMDelete, hc::BMDelete);
    // In a dialog a push button is auto-default unless told otherwise, and Enter could then press
    // it. The same is turned off for the two buttons below.
    BMDelete->setAutoDefault(false);
    connect(BMDelete, &QPushButton::clicked, this, &TManagerPage::BMDeleteClick);

    BMVerify = new QPushButton(tr("&Verify"), this);
    BMVerify->setObjectName(QStringLiteral("BMVerify"));
    BMVerify->setAccessibleName(tr("Verify"));
    BMVerify->setAccessibleDescription(
        tr("Checks the archives of the selected copy and of its base copies"));
    BMVerify->setAutoDefault(false);
    connect(BMVerify, &QPushButton::clicked, this, &TManagerPage::BMVerifyClick);

    BMForget = new QPushButton(tr("Delete &old copies..."), this);
    BMForget->setObjectName(QStringLiteral("BMForget"));
    BMForget->setAccessibleName(tr("Delete old copies..."));
    BMForget->setAccessibleDescription(
        tr("Deletes the older chains of copies, keeping the newest full copies "
           "with every copy based on them"));
    BMForget->setAutoDefault(false);
    connect(BMForget, &QPushButton::clicked, this, &TManagerPage::BMForgetClick);

    auto* left = new QVBoxLayout;
    left->addWidget(CTVCopy, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BMDelete);
    buttons->addWidget(BMVerify);
    left->addLayout(buttons);
    left->addWidget(BMForget);

    // The details of the selected copy on three tabs.
    PCMStatistics = new QTabWidget(this);
    PCMStatistics->setObjectName(QStringLiteral("PCMStatistics"));
    PCMStatistics->setAccessibleName(tr("Copy details"));
    PCMStatistics->setDocumentMode(true);
    ui::SetHelpContext(PCMStatistics, hc::PCMStatistics);

    auto* statistics = new QWidget;
    statistics->setObjectName(QStringLiteral("TSMStatistics"));
    GBMCopyInfo = new QGroupBox(statistics);
    GBMCopyInfo->setObjectName(QStringLiteral("GBMCopyInfo"));
    ui::SetHelpContext(GBMCopyInfo, hc::GBMCopyInfo);
    // Samples of the longest usual values: sizes up to a terabyte.
    const QString dateSample =
        locale_.toString(QDate(2026, 12, 28), QLocale::ShortFormat) + QStringLiteral("  ") +
        locale_.toString(QTime(23, 58), QLocale::ShortFormat) + QStringLiteral("0");
    // One byte less than 2 to the power 40, that is 1099511627775. The 64-bit literal is needed,
    // since shifting a plain int by 40 is undefined.
    const QString sizeSample = sizeText((std::int64_t{1} << 40) - 1);
    // Six digits of count, with 2147483647 bytes in the brackets.
    const QString countSample = countText(999999, INT32_MAX);
    const QString folderSample = QStringLiteral("999999");
    // A dated copy name with its archive number: the names the wizard gives
    // show whole.
    const QString archiveSample = QStringLiteral("Sample202612180101.zip");
    LMDate = valueLabel("LMDate", tr("Created:"), dateSample, GBMCopyInfo);
    LMASize = valueLabel("LMASize", tr("Archives size:"), sizeSample, GBMCopyInfo);
    LMFiles = valueLabel("LMFiles", tr("Files:"), countSample, GBMCopyInfo);
    LMFolders = valueLabel("LMFolders", tr("Folders:"), folderSample, GBMCopyInfo);
    {
        QFormLayout* form = newForm(GBMCopyInfo);
        addRow(form, tr("Created:"), LMDate);
        addRow(form, tr("Archives size:"), LMASize);
        addRow(form, tr("Files:"), LMFiles);
        addRow(form, tr("Folders:"), LMFolders);
    }

    // Builds the group for one tree and hands its four labels back through the reference
    // parameters, which are the page's members. The object names follow from the group's:
    // "GBMWindows" without its first three letters is "Windows", which gives LMNAWindows,
    // LMSAWindows, LMFWindows and LMDWindows.
    auto treeGroup = [&](const char* name, const QString& caption, int context, QLabel*& archive,
                         QLabel*& size, QLabel*& files, QLabel*& folders) {
        auto* group = new QGroupBox(caption, statistics);
        group->setObjectName(QLatin1String(name));
        // The caption has a space at each end for the look of the frame; a screen reader gets it
        // without them.
        group->setAccessibleName(caption.trimmed());
        ui::SetHelpContext(group, context);
        const QString n = QLatin1String(name).mid(3); // "Windows" or "PFiles"
        // qPrintable points into a temporary that lives until the end of the statement. That is
        // long enough, because valueLabel copies the name.
        archive = valueLabel(qPrintable(QStringLiteral("LMNA") + n), tr("Archive:"), archiveSample,
                             group);
        size = valueLabel(qPrintable(QStringLiteral("LMSA") + n), tr("Size:"), sizeSample, group);
        files = valueLabel(qPrintable(QStringLiteral("LMF") + n), tr("Files:"), countSample, group);
        folders =
            valueLabel(qPrintable(QStringLiteral("LMD") + n), tr("Folders:"), folderSample, group);
        QFormLayout* form = newForm(group);
        addRow(form, tr("Archive:"), archive);
        addRow(form, tr("Size:"), size);
        addRow(form, tr("Files:"), files);
        addRow(form, tr("Folders:"), folders);
        return group;
    };
    GBMWindows = treeGroup("GBMWindows", tr(" Windows folder "), hc::GBMWindows, LMNAWindows,
                           LMSAWindows, LMFWindows, LMDWindows);
    GBMPFiles = treeGroup("GBMPFiles", tr(" Program Files folder "), hc::GBMPFiles, LMNAPFiles,
                          LMSAPFiles, LMFPFiles, LMDPFiles);
    {
        auto* layout = new QVBoxLayout(statistics);
        layout->addWidget(GBMCopyInfo);
        auto* trees = new QHBoxLayout;
        trees->addWidget(GBMWindows);
        trees->addWidget(GBMPFiles);
        layout->addLayout(trees);
        layout->addStretch(1);
    }
    PCMStatistics->addTab(statistics, tr("St&atistics"));

    auto* applications = new QWidget;
    applications->setObjectName(QStringLiteral("TSMApplications"));
    LBMApplications = new QListWidget(applications);
    LBMApplications->setObjectName(QStringLiteral("LBMApplications"));
    LBMApplications->setAccessibleName(tr("Applications:"));
    {
        auto* label = new QLabel(tr("Applications:"), applications);
        label->setObjectName(QStringLiteral("LMApplications"));
        label->setBuddy(LBMApplications);
        auto* layout = new QVBoxLayout(applications);
        layout->addWidget(label);
        layout->addWidget(LBMApplications, 1);
    }
    PCMStatistics->addTab(applications, tr("Appl&ications"));

    auto* comment = new QWidget;
    comment->setObjectName(QStringLiteral("TSMComment"));
    MComment = new QPlainTextEdit(comment);
    MComment->setObjectName(QStringLiteral("MComment"));
    MComment->setAccessibleName(tr("Comment"));
    MComment->setReadOnly(true);
    ui::SetHelpContext(MComment, hc::MComment);
    {
        auto* layout = new QVBoxLayout(comment);
        layout->addWidget(MComment);
    }
    PCMStatistics->addTab(comment, tr("Co&mment"));

    auto* columns = new QHBoxLayout;
    columns->addLayout(left, 2);
    columns->addWidget(PCMStatistics, 3);
    auto* page = new QVBoxLayout(this);
    page->addWidget(title);
    page->addLayout(columns, 1);

    // Each call places its second widget right after its first, so the calls form a chain and
    // their order matters.
    setTabOrder(CTVCopy, BMDelete);
    setTabOrder(BMDelete, BMVerify);
    setTabOrder(BMVerify, BMForget);
    setTabOrder(BMForget, PCMStatistics);
    clearDetails();
}

// Reads the folder and selects the first copy; returns the number of copies. An empty folder name
// empties the tree, returns 0 and leaves built_ false, which makes CopiesFolderChanged and the
// deleting handlers refuse to work.
int TManagerPage::BuildCopyTree(const QString& copiesFolder) {
    built_ = false;
    clearDetails();
    if (copiesFolder.isEmpty()) {
        model_.Refresh(QString());
        return 0;
    }
    model_.Refresh(copiesFolder);
    // Set even when the folder holds no copies: built_ says that a folder was read, not that
    // something was found.
    built_ = true;
    CTVCopy->expandAll();
    // In an empty model this index is invalid, and selectIndex then just clears the details.
    selectIndex(model_.index(0, 0));
    return CopyCount();
}

// Returns the page to the state before BuildCopyTree; the folder is read again only by another
// call of it.
void TManagerPage::FreeCopyTable() {
    built_ = false;
    model_.Refresh(QString());
    clearDetails();
}

// Does nothing before the tree is first built, so a new folder is not read for a page that has not
// been filled yet.
int TManagerPage::CopiesFolderChanged(const QString& copiesFolder) {
    if (!built_)
        return 0;
    // Taken before the rebuild, which moves the selection to the first row. If the new folder has
    // no copy of this name, SelectCopy returns false and the first row stays selected.
    const QString selected = SelectedCopy();
    const int count = BuildCopyTree(copiesFolder);
    if (!selected.isEmpty())
        SelectCopy(selected);
    return count;
}

// Reads column 0 whatever column is current, since the name stands there. Empty when nothing is
// selected.
QString TManagerPage::SelectedCopy() const {
    const QModelIndex current = CTVCopy->currentIndex();
    return current.isValid() ? current.siblingAtColumn(0).data().toString() : QString();
}

// When the name leads to no valid index, the result is false and the selection stays as it was.
bool TManagerPage::SelectCopy(const QString& name) {
    const QModelIndex index = model_.IndexOfCopy(findCopy(name));
    if (!index.isValid())
        return false;
    selectIndex(index);
    return true;
}

int TManagerPage::findCopy(const QString& name) const {
    // The table's entry by name: the node's own spelling first, since on this
    // host two descriptors may differ in case only.
    const std::vector<TCopyInfo>& copies = model_.Table().Copies;
    for (std::size_t i = 0; i < copies.size(); ++i) {
        // An exact match wins over the table's own search: with both "Work" and "work" present,
        // each node finds its own entry.
        if (copies[i].Name == name)
            return static_cast<int>(i);
    }
    // The result goes back unchecked. Callers turn it into a model index and test that for
    // validity.
    return model_.Table().FindCopyInfo(name);
}

// Makes a row current and ensures its details are shown. An invalid index clears them instead.
void TManagerPage::selectIndex(const QModelIndex& index) {
    if (!index.isValid()) {
        clearDetails();
        return;
    }
    const QModelIndex first = index.siblingAtColumn(0);
    // Setting an index that is already current emits no currentChanged, so the details would stay
    // stale; the handler is called directly in that case. Otherwise the signal calls it, which
    // works only while deleting_ is false.
    if (CTVCopy->currentIndex() == first)
        CTVCopyChange(first);
    else
        CTVCopy->setCurrentIndex(first);
}

// Goes through setValue, so the tooltips and the descriptions for screen readers are emptied
// together with the texts.
void TManagerPage::clearDetails() {
    GBMCopyInfo->setTitle(QString());
    for (QLabel* label : {LMDate, LMASize, LMFiles, LMFolders, LMNAWindows, LMSAWindows, LMFWindows,
                          LMDWindows, LMNAPFiles, LMSAPFiles, LMFPFiles, LMDPFiles})
        setValue(label, QString());
    LBMApplications->clear();
    MComment->clear();
}

// A negative size is shown as zero.
QString TManagerPage::sizeText(std::int64_t bytes) const {
    return FormatMegabytes(std::max<std::int64_t>(bytes, 0), locale_);
}

// Gives the count followed by the size in brackets, as in "150 (...)" for 150 files.
QString TManagerPage::countText(std::int64_t count, std::int64_t bytes) const {
    return QStringLiteral("%1 (%2)").arg(count).arg(sizeText(bytes));
}

void TManagerPage::CTVCopyChange(const QModelIndex& current) {
    if (!current.isValid()) {
        clearDetails();
        return;
    }
    const QString name = current.siblingAtColumn(0).data().toString();
    // The copy is found again by name and its node taken from the model, so the details belong to
    // the table's entry and not to a row position.
    const int copy = findCopy(name);
    const QModelIndex node = model_.IndexOfCopy(copy);
    const TCopyInfo* info = node.isValid() ? model_.Details(node) : nullptr;
    // Cleared before the check, so that a copy that is not found does not leave the former copy's
    // values beside the error message.
    clearDetails();
    if (!info) {
        ui::ShowError(tr(kNotFound).arg(name), this);
        return;
    }
    GBMCopyInfo->setTitle(tr(" Copy - ") + info->Name + QLatin1Char(' '));
    setValue(LMDate, node.siblingAtColumn(TCopyModel::ColumnCreated).data().toString());
    // The upper group shows the sums of both trees: 120 files in the Windows tree and 30 in the
    // Program Files tree appear as 150. The groups below show each tree alone.
    setValue(LMFiles, countText(info->WindowsFiles + info->PFilesFiles,
                                info->WindowsSize + info->PFilesSize));
    setValue(LMFolders, QString::number(info->WindowsFolders + info->PFilesFolders));
    setValue(LMASize, sizeText(info->WindowsArchiveSize + info->PFilesArchiveSize));
    setValue(LMFWindows, countText(info->WindowsFiles, info->WindowsSize));
    setValue(LMDWindows, QString::number(info->WindowsFolders));
    setValue(LMNAWindows, info->ArchiveNameWindows);
    setValue(LMSAWindows, sizeText(info->WindowsArchiveSize));
    setValue(LMFPFiles, countText(info->PFilesFiles, info->PFilesSize));
    setValue(LMDPFiles, QString::number(info->PFilesFolders));
    setValue(LMNAPFiles, info->ArchiveNamePFiles);
    setValue(LMSAPFiles, sizeText(info->PFilesArchiveSize));
    // A sorted list, without regard to case.
    QStringList applications = info->Applications;
    // Sorts a copy of the list; the model's own order is left as it is.
    std::sort(applications.begin(), applications.end(),
              [](const QString& a, const QString& b) { return host::CompareText(a, b) < 0; });
    LBMApplications->addItems(applications);
    MComment->setPlainText(info->Comment.join(QLatin1Char('\n')));
}

// Only announces the wish, with the copy's name; the checking is done by the receiver. Nothing
// happens without a selection.
void TManagerPage::BMVerifyClick() {
    const QString copy = SelectedCopy();
    if (!copy.isEmpty())
        Q_EMIT verifyRequested(copy);
}

// Also reached by the Delete key through eventFilter, so each condition is checked here and not by
// disabling the button.
void TManagerPage::BMDeleteClick() {
    const QModelIndex current = CTVCopy->currentIndex();
    if (!current.isValid() || !built_) {
        ui::ShowError(tr(kNotSelected), this);
        return;
    }
    const QModelIndex node = current.siblingAtColumn(0);
    // Child rows are the copies based on this one. Asking the tree first spares the user a
    // question whose answer could not be carried out.
    if (model_.rowCount(node) > 0) {
        ui::ShowError(tr(kBaseForOthers), this);
        return;
    }
    // The name, not the index, is carried past the question: the model may change while the
    // question is open, and an old index would then point to the wrong row or to none.
    const QString name = node.data().toString();
    // The question names the copy; Enter does not delete it.
    if (!ui::AskYesNo(tr(kSure) + QStringLiteral("\n\r") + name, this, ui::MsgIcon::Warning, true))
        return;
    const QModelIndex entry = model_.IndexOfCopy(findCopy(name));
    if (!entry.isValid()) {
        ui::ShowError(tr(kNotFound).arg(name), this);
        return;
    }
    // Never under a running backup based on the copy, nor a restore of it.
    TCopiesLock lock(model_.Table().CopiesFolder);
    // Taken only after the user has agreed, so an open question does not block other jobs. On
    // refusal nothing has been changed yet.
    if (!lock.TryLock()) {
        ui::ShowError(lock.Refusal(), this);
        return;
    }
    QStringList leftAlone;
    // Set around the model's change alone. It has to be cleared again before anything selects a
    // row, or the details would stop following the tree.
    deleting_ = true;
    const TCopyTable::TDeleteResult result = model_.DeleteCopy(entry, &leftAlone);
    deleting_ = false;
    // Released before the messages below, so that a message left open does not keep the folder
    // locked.
    lock.Unlock();
    // Logged before the result is examined, so the log gets the lines in the cases that return
    // early too.
    logLeftAlone(leftAlone);
    switch (result) {
    case TCopyTable::TDeleteResult::BaseForOthers:
        ui::ShowError(tr(kBaseForOthers), this);
        return;
    case TCopyTable::TDeleteResult::NotFound:
        ui::ShowError(tr(kNotFound).arg(name), this);
        return;
    case TCopyTable::TDeleteResult::NotAllDeleted: {
        QStringList failed;
        for (const QString& line : std::as_const(leftAlone)) {
            // The list can hold other remarks as well; the message shows only the failures, while
            // the log has them all. The comparison is with a fixed, untranslated prefix, so it
            // must stay the same as in the lines the deletion writes.
            if (line.startsWith(QLatin1String("Not deleted ")))
                failed << line;
        }
        ui::ShowError(tr(kNotAllDeleted).arg(name, failed.join(u'\n')), this);
        // What is still on disk shows again as it now is.
        model_.Refresh();
        if (model_.rowCount() == 0) {
            clearDetails();
            Q_EMIT emptied();
            return;
        }
        break;
    }
    case TCopyTable::TDeleteResult::Deleted:
        break;
    }
    showAfterDeleting();
}

// Appends the lines, each with its date, to the log in the program's folder; an empty list does
// not touch the file. The folder and file name are joined as they are, so the folder must end with
// a separator.
void TManagerPage::logLeftAlone(const QStringList& leftAlone) {
    if (leftAlone.isEmpty())
        return;
    QStringList lines;
    for (const QString& line : leftAlone)
        lines << DatedLogLine(line);
    host::AppendTextLines(host::ProgramFolder() + QStringLiteral("vdl.log"), lines);
}

void TManagerPage::showAfterDeleting() {
    // The selection moved to a neighbour (or was lost when a loop of copies
    // was rebuilt): show the copy now selected.
    if (model_.rowCount() == 0) {
        clearDetails();
        // Tells the owner of the page that no copies are left to manage.
        Q_EMIT emptied();
        return;
    }
    // A refreshed model can come back with collapsed nodes, so the tree is opened again before a
    // row is selected.
    CTVCopy->expandAll();
    const QModelIndex now = CTVCopy->currentIndex();
    // The current row may have changed while signals were ignored. selectIndex covers that, as it
    // shows the details even for a row that is already current.
    selectIndex(now.isValid() ? now : model_.index(0, 0));
}

// The dialog only makes a plan; the deletion happens here, after a second look at the folder under
// the lock.
void TManagerPage::BMForgetClick() {
    if (!built_)
        return;
    TForgetDialog dialog(model_.Table(), this);
    if (RunDialog(dialog) != QDialog::Accepted)
        return;
    const int keep = dialog.Keep();
    // The names the user sees in the question, kept to be compared with the plan made afresh
    // below.
    const QStringList shown = dialog.Plan().Deleted();
    if (shown.isEmpty())
        return;
    // The question names what goes; Enter does not delete it.
    if (!ui::AskYesNo(tr("Delete %1 copies, keeping the %2 newest full copies with "
                         "the copies based on them?")
                              .arg(shown.size())
                              .arg(keep) +
                          QStringLiteral("\n\r") + shown.join(QStringLiteral(", ")),
                      this, ui::MsgIcon::Warning, true))
        return;
    // Never under a running backup, which may base a copy on one that goes.
    TCopiesLock lock(model_.Table().CopiesFolder);
    if (!lock.TryLock()) {
        ui::ShowError(lock.Refusal(), this);
        return;
    }
    // Decided again on the folder as it is now: only what was shown goes.
    const QString selected = SelectedCopy();
    // Set before the refresh, which can already move the selection; the selected name was
    // therefore read first.
    deleting_ = true;
    model_.Refresh();
    const TForgetPlan plan = PlanForget(model_.Table(), keep);
    // The lists must agree in names and order. If a new full copy appeared meanwhile and the plan
    // grew from A, B to A, B, C, nothing is deleted, because C was never shown to the user.
    if (plan.Deleted() != shown) {
        // This early way out has to undo both the flag and the lock; with deleting_ still set,
        // showAfterDeleting could select a row without its details appearing.
        deleting_ = false;
        lock.Unlock();
        ui::ShowError(tr("The copies changed meanwhile; nothing was deleted."), this);
        showAfterDeleting();
        return;
    }
    const TForgetOutcome outcome = model_.Forget(plan);
    deleting_ = false;
    lock.Unlock();
    logLeftAlone(outcome.LeftAlone);
    // Two kinds of trouble are told apart: copies removed only in part, and copies kept because
    // one based on them could not go.
    if (!outcome.Complete()) {
        QStringList lines;
        for (const QString& name : outcome.NotAllDeleted)
            lines << tr("The copy \"%1\" was not deleted completely.").arg(name);
        for (const QString& name : outcome.Kept)
            lines << tr("The copy \"%1\" was kept: a copy based on it could not be "
                        "deleted.")
                         .arg(name);
        ui::ShowError(lines.join(u'\n') + tr("\nThe log names the files."), this);
    }
    // Returns to the copy that was selected before. If it was among the deleted, this changes
    // nothing and showAfterDeleting takes the current row or the first.
    if (!selected.isEmpty())
        SelectCopy(selected);
    showAfterDeleting();
}

bool TManagerPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == CTVCopy && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        // The key takes the same path as the button, with the same checks and question. Returning
        // true keeps the key from the tree.
        BMDeleteClick();
        return true;
    }
    // A right click selects the copy under the pointer.
    if (watched == CTVCopy->viewport() && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
        // indexAt expects viewport coordinates, and the event has them because it was sent to the
        // viewport.
        const QModelIndex at =
            CTVCopy->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        // A click on the empty area below the rows keeps the present selection.
        if (at.isValid())
            selectIndex(at);
    }
    // The right click is passed on, so the view still handles it as usual once the row is
    // selected.
    return QWidget::eventFilter(watched, event);
}
