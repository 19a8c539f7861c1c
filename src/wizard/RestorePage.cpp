/*
 * Builds the restore page over settings_.Restore, keeps its controls in step with it and turns
 * what the user chose into a restore request. Selecting a copy reads its descriptor once into
 * read_ and copy_; the labels, the proposed target folders and the enabled state of the controls
 * follow from these two. CheckPage refuses a start while something is lacking or the descriptor is
 * no longer the one shown, and ConfirmFolders and ConfirmWinePrograms ask the questions that need
 * an answer. Request then packs the choices, so ConfirmWinePrograms has to run before it for its
 * answer to be carried along. The preview takes the same request as a dry run through a runner and
 * a job of the page's own.
 */
#include "wizard/RestorePage.h"

#include "controls/HistoryBox.h"
#include "engine/FileUtils.h"
#include "engine/WineRegistry.h"
#include "engine/restore/Distribution.h"
#include "engine/restore/Plan.h"
#include "jobs/CopyNames.h"
#include "jobs/JobRunner.h"
#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/WinePrefix.h"
#include "settings/Routines.h"
#include "ui/FileDialogs.h"
#include "ui/Help.h"
#include "ui/HelpContexts.h"
#include "ui/Mnemonics.h"
#include "wizard/PreviewDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QFocusEvent>
#include <QFont>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// QT_TRANSLATE_NOOP only marks these texts for the translators; the lookup happens where tr() is
// called on them. The context given here must stay the class name, because tr() searches under
// that name.
const char* const kNoCopy = QT_TRANSLATE_NOOP("TUnPackPage", "Enter a name of a restored copy.");
const char* const kNoCab =
    QT_TRANSLATE_NOOP("TUnPackPage", "Enter full path to a folder with the distribution Windows.");
const char* const kNoFolders =
    QT_TRANSLATE_NOOP("TUnPackPage", "The restored folders are not given.");
// %1 is replaced by the copy's name after the translation is looked up, so a translation has to
// keep the placeholder.
const char* const kCopyGone =
    QT_TRANSLATE_NOOP("TUnPackPage", "The copy \"%1\" is not found in the folder of copies.");
const char* const kCopyChanged = QT_TRANSLATE_NOOP(
    "TUnPackPage", "The copy \"%1\" was changed after it was chosen.\n\rCheck what "
                   "the page shows now and press Start again.");
// ConfirmFolders asks this when files are to be removed and a target differs from the folder
// recorded in the copy.
const char* const kClearOther = QT_TRANSLATE_NOOP(
    "TUnPackPage",
    "Attention. You restore a copy in other folder, and the files which are not in the copy "
    "will be removed from it. Continue?");

// A value label; a screen reader finds it by its caption and hears the value
// as its description (showValue).
QLabel* valueLabel(const char* name, const QString& caption, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setAccessibleName(caption);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Shows a value label's value; the accessible name is its caption, so the
// value goes with it as the description a screen reader reads after it.
void showValue(QLabel* label, const QString& value) {
    label->setText(value);
    label->setAccessibleDescription(value);
}

// The caption may contain a mnemonic. It moves the focus only after the caller has made a control
// the label's buddy; the captions of plain value labels get none.
QLabel* captionLabel(const char* name, const QString& caption, QWidget* parent) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

QPushButton* browseButton(const char* name, const QString& caption, const QString& accessible,
                          int helpContext, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    b->setAccessibleName(accessible);
    // In a dialog an auto-default button can be pressed by Enter typed in a neighbouring field.
    // Here Enter confirms the text of a folder box and must not open the folder picker.
    b->setAutoDefault(false);
    ui::SetHelpContext(b, helpContext);
    return b;
}

// The folder of a history box as a folder picker or the proposal of a copy
// gives it: a trailing backslash only on a drive's root.
QString folderEntry(const QString& folder) {
    return RemoveSlash(folder);
}

} // namespace

// All tabs are built before the first clearCopy and applyEnabled, because these two reach into the
// labels and boxes of several tabs at once and would meet null pointers otherwise.
TUnPackPage::TUnPackPage(TWizardSettings& settings, vdl::ProcessValues& values,
                         const TWizardServices& services,
                         std::function<void(const QString&)> openSettings, QWidget* parent)
    : QWidget(parent), settings_(settings), values_(values), services_(services),
      openSettings_(std::move(openSettings)) {
    setObjectName(QStringLiteral("PUnPack"));
    setAccessibleName(tr("Restoration of backup copy"));

    auto* title = new QLabel(tr("Restoration of backup copy"), this);
    title->setObjectName(QStringLiteral("PUnPackTitle"));
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.2);
    title->setFont(font);

    PCUnPack = new QTabWidget(this);
    PCUnPack->setObjectName(QStringLiteral("PCUnPack"));
    PCUnPack->setAccessibleName(tr("Restoration of backup copy"));
    PCUnPack->setDocumentMode(true);
    TSUGeneral = buildGeneral();
    TSUFolders = buildFolders();
    TSUCommentary = buildComment();
    TSUApplications = buildApplications();
    // The builders return tabs without a parent; addTab hands each one to the tab widget, which
    // owns it from then on.
    PCUnPack->addTab(TSUGeneral, tr("&General"));
    PCUnPack->addTab(TSUFolders, tr("F&olders"));
    PCUnPack->addTab(TSUCommentary, tr("Co&mment"));
    PCUnPack->addTab(TSUApplications, tr("&Applications"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(PCUnPack, 1);

    // The keyboard order of the controls, tab by tab: the copy first, then
    // the distribution, the options and the target folders.
    QWidget::setTabOrder(UCopyNameBox, UCabBox);
    QWidget::setTabOrder(UCabBox, BUBCab);
    QWidget::setTabOrder(BUBCab, CBNoUnPackFiles);
    QWidget::setTabOrder(CBNoUnPackFiles, CBControlCRC32);
    QWidget::setTabOrder(CBControlCRC32, CBDelFiles);
    QWidget::setTabOrder(CBDelFiles, BUPreview);
    for (const FolderGroup* g : {&windows_, &pfiles_}) {
        QWidget::setTabOrder(g->restore, g->box);
        QWidget::setTabOrder(g->box, g->browse);
    }
    // Joins the two chains made in the loop: from the Windows browse button the Tab key goes on to
    // the Program Files check box.
    QWidget::setTabOrder(windows_.browse, pfiles_.restore);

    // The page starts without a copy. applyEnabled is called although syncChecks can trigger it
    // too: setChecked emits toggled only on a change, so settings that are all off would leave the
    // enabled states unset.
    clearCopy();
    syncChecks();
    applyEnabled();
}

// previewFinished normally takes the busy cursor back, but it cannot be counted on once the page
// goes away. The override cursor belongs to the whole application and would stay after the page.
TUnPackPage::~TUnPackPage() {
    // A preview still running is stopped and waited for.
    if (previewRunning())
        QApplication::restoreOverrideCursor();
    // The runner goes first, while previewJob_ still exists, since its worker works on that job.
    // Left to the members' own destruction, the order would depend on how they are declared.
    previewRunner_.reset();
}

// Makes an editable combo box over a history list of the settings. The box and the handler below
// keep a reference to the list, so the list must live as long as the box does.
QComboBox* TUnPackPage::historyBox(const char* name, THistoryList& list, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setEditable(true);
    // Enter confirms the text (as leaving the box does).
    BindHistoryBox(box, list);
    box->setMinimumContentsLength(24);
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // The loss of focus may be seen at the combo box or at the line edit inside it, so both are
    // watched; eventFilter maps the line edit back to its box.
    box->installEventFilter(this);
    box->lineEdit()->installEventFilter(this);
    // The signal activated comes from a choice by the user and not from setCurrentIndex, so
    // setting the index here does not call the handler again. Moving the entry may change its row,
    // which is why the box takes the index back from the list afterwards.
    connect(box, &QComboBox::activated, this, [&list, box](int i) {
        list.SetItemIndex(i);
        MoveSelectedToTop(list);
        box->setCurrentIndex(list.ItemIndex());
    });
    return box;
}

// Ties a check box to a flag of the settings by reference: a toggle writes the flag first and then
// recomputes what is enabled. The box does not take the flag's present value here; syncChecks does
// that once everything is built.
QCheckBox* TUnPackPage::checkBox(const char* name, const QString& caption, int helpContext,
                                 bool& value, QWidget* parent) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(QLatin1String(name));
    box->setAccessibleName(ui::WithoutMnemonic(caption));
    ui::SetHelpContext(box, helpContext);
    connect(box, &QCheckBox::toggled, this, [this, &value](bool checked) {
        value = checked;
        applyEnabled();
    });
    return box;
}

QWidget* TUnPackPage::buildGeneral() {
    auto* tab = new QWidget;
    tab->setObjectName(QStringLiteral("TSUGeneral"));
    TRestorePage& page = settings_.Restore;

    auto* copyGroup = new QGroupBox(tr(" Copy Windows "), tab);
    copyGroup->setObjectName(QStringLiteral("GBUCopy"));
    ui::SetHelpContext(copyGroup, hc::CopyWindows);
    UCopyNameBox = new QComboBox(copyGroup);
    UCopyNameBox->setObjectName(QStringLiteral("UCopyNameBox"));
    // The history list itself is the model of the box, so names that are filled in or reordered
    // appear without copying. setModel does not take ownership; the list stays with the settings.
    UCopyNameBox->setModel(&page.UCopyNameBox);
    UCopyNameBox->setMinimumContentsLength(24);
    UCopyNameBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    ui::SetHelpContext(UCopyNameBox, hc::UCopyNameBox);
    // The list must know the new index before UCopyNameBoxClick runs, because that method reads
    // the selection from the list and not from the combo box.
    connect(UCopyNameBox, &QComboBox::activated, this, [this](int i) {
        settings_.Restore.UCopyNameBox.SetItemIndex(i);
        UCopyNameBoxClick();
    });
    // The other direction: an index changed in the list by code is shown in the box. This cannot
    // loop, as setCurrentIndex does not emit activated.
    connect(&page.UCopyNameBox, &THistoryList::ItemIndexChanged, UCopyNameBox,
            &QComboBox::setCurrentIndex);
    LUDate = valueLabel("LUDate", tr("Created:"), copyGroup);
    LUASize = valueLabel("LUASize", tr("Size of archives:"), copyGroup);
    LUFiles = valueLabel("LUFiles", tr("Files in folder:"), copyGroup);
    LUFolders = valueLabel("LUFolders", tr("Sub-folders:"), copyGroup);
    auto* copyForm = new QFormLayout(copyGroup);
    copyForm->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    copyForm->setLabelAlignment(Qt::AlignLeft);
    auto* nameLabel = captionLabel("LUCopyName", tr("&Copy name:"), copyGroup);
    nameLabel->setBuddy(UCopyNameBox);
    UCopyNameBox->setAccessibleName(tr("Copy name:"));
    copyForm->addRow(nameLabel, UCopyNameBox);
    copyForm->addRow(captionLabel("LCUDate", tr("Created:"), copyGroup), LUDate);
    copyForm->addRow(captionLabel("LCUASize", tr("Size of archives:"), copyGroup), LUASize);
    copyForm->addRow(captionLabel("LCUFiles", tr("Files in folder:"), copyGroup), LUFiles);
    copyForm->addRow(captionLabel("LCUFolders", tr("Sub-folders:"), copyGroup), LUFolders);

    auto* options = new QGroupBox(tr(" Options "), tab);
    options->setObjectName(QStringLiteral("GBUOptions"));
    auto* cabLabel = captionLabel("LUCab", tr("Windows &distribution folder:"), options);
    UCabBox = historyBox("UCabBox", page.UCabBox, options);
    UCabBox->setAccessibleName(tr("Windows distribution folder:"));
    ui::SetHelpContext(UCabBox, hc::UCabBox);
    cabLabel->setBuddy(UCabBox);
    BUBCab = browseButton("BUBCab", tr("&Browse..."), tr("Browse for the distribution folder"),
                          hc::BUBCab, options);
    connect(BUBCab, &QPushButton::clicked, this, &TUnPackPage::BUBCabClick);
    // Enter runs the same check as leaving the box, so a typed folder is taken into the history
    // either way.
    connect(UCabBox->lineEdit(), &QLineEdit::returnPressed, this, &TUnPackPage::UCabBoxExit);
    CBNoUnPackFiles =
        checkBox("CBNoUnPackFiles", tr("&Use of quick restoration of backup copy Windows"),
                 hc::CBNoUnPackFiles, page.CBNoUnPackFiles, options);
    CBControlCRC32 = checkBox("CBControlCRC32", tr("Checking the checksum of files (&if possible)"),
                              hc::CBControlCRC32, page.CBControlCRC32, options);
    CBDelFiles = checkBox("CBDelFiles", tr("&Removal of not used files in the Windows folders"),
                          hc::CBDelFiles, page.CBDelFiles, options);
    BUPreview = new QPushButton(tr("Pre&view..."), options);
    BUPreview->setObjectName(QStringLiteral("BUPreview"));
    BUPreview->setAccessibleName(tr("Preview what the restore would change"));
    BUPreview->setAutoDefault(false);
    ui::SetHelpContext(BUPreview, hc::BUPreview);
    connect(BUPreview, &QPushButton::clicked, this, &TUnPackPage::BUPreviewClick);
    auto* cabRow = new QHBoxLayout;
    cabRow->addWidget(UCabBox, 1);
    cabRow->addWidget(BUBCab);
    auto* crcRow = new QHBoxLayout;
    // The indent shows that the checksum option hangs on the quick restoration above it;
    // applyEnabled enables it only while that one is checked.
    crcRow->addSpacing(20);
    crcRow->addWidget(CBControlCRC32, 1);
    auto* optionsLayout = new QVBoxLayout(options);
    optionsLayout->addWidget(cabLabel);
    optionsLayout->addLayout(cabRow);
    optionsLayout->addWidget(CBNoUnPackFiles);
    optionsLayout->addLayout(crcRow);
    optionsLayout->addWidget(CBDelFiles);
    auto* previewRow = new QHBoxLayout;
    previewRow->addStretch(1);
    previewRow->addWidget(BUPreview);
    optionsLayout->addLayout(previewRow);

    auto* layout = new QVBoxLayout(tab);
    layout->addWidget(copyGroup);
    layout->addWidget(options);
    layout->addStretch(1);
    return tab;
}

// Builds one of the two folder groups. The flag selects the object names, help contexts, mnemonics
// and the settings the controls are tied to; the layout is the same for both, so a change here
// affects both sides.
TUnPackPage::FolderGroup TUnPackPage::buildFolderGroup(QWidget* parent, bool windows) {
    TRestorePage& page = settings_.Restore;
    FolderGroup g;
    const QString side = windows ? tr("Windows") : tr("Program Files");
    g.group =
        new QGroupBox(windows ? tr(" Windows folder ") : tr(" Program Files folder "), parent);
    g.group->setObjectName(windows ? QStringLiteral("GBUWindows") : QStringLiteral("GBUPFiles"));
    ui::SetHelpContext(g.group, windows ? hc::WindowsFolder : hc::PFilesFolder);
    g.restore =
        checkBox(windows ? "CBUWindows" : "CBUPFiles", windows ? tr("&Restore") : tr("R&estore"),
                 windows ? hc::CBUWindows : hc::CBUPFiles,
                 windows ? page.CBUWindows : page.CBUPFiles, g.group);
    // Replaces the name that checkBox derived from the caption. Both captions read "Restore"
    // without their mnemonics, so a screen reader could not tell the two boxes apart.
    g.restore->setAccessibleName(tr("Restore the %1 folder").arg(side));
    g.box = historyBox(windows ? "UWindowsBox" : "UPFilesBox",
                       windows ? page.UWindowsBox : page.UPFilesBox, g.group);
    g.box->setAccessibleName(tr("%1 folder for restoration").arg(side));
    ui::SetHelpContext(g.box, windows ? hc::UWindowsBox : hc::UPFilesBox);
    g.browse = browseButton(windows ? "BUBWindows" : "BUBPFiles",
                            windows ? tr("&Browse...") : tr("Bro&wse..."),
                            tr("Browse for the %1 folder").arg(side),
                            windows ? hc::BUBWindows : hc::BUBPFiles, g.group);
    if (windows) {
        connect(g.restore, &QCheckBox::toggled, this, &TUnPackPage::CBUWindowsClick);
        connect(g.browse, &QPushButton::clicked, this, &TUnPackPage::BUBWindowsClick);
        connect(g.box->lineEdit(), &QLineEdit::returnPressed, this, &TUnPackPage::UWindowsBoxExit);
    } else {
        connect(g.restore, &QCheckBox::toggled, this, &TUnPackPage::CBUPFilesClick);
        connect(g.browse, &QPushButton::clicked, this, &TUnPackPage::BUBPFilesClick);
        connect(g.box->lineEdit(), &QLineEdit::returnPressed, this, &TUnPackPage::UPFilesBoxExit);
    }

    const char* prefix = windows ? "W" : "P";
    // Builds the side's part of an object name: for the Windows side "Files" gives "WFiles", from
    // which come "LUWFiles" for the value and "LCUWFiles" for its caption. The result is a
    // temporary, so constData() may be used only within the same expression, as in the calls
    // below.
    auto named = [prefix](const char* kind) {
        return QStringLiteral("%1%2").arg(QLatin1String(prefix), QLatin1String(kind)).toLatin1();
    };
    const QString sizeCaption = windows ? tr("Archive size:") : tr("Size of archive:");
    g.files = valueLabel(("LU" + named("Files")).constData(), tr("Files in folder:"), g.group);
    g.folders = valueLabel(("LU" + named("Folders")).constData(), tr("Sub-folders:"), g.group);
    g.archive = valueLabel(("LU" + named("Arhive")).constData(), tr("Archive name:"), g.group);
    g.archiveSize = valueLabel(("LU" + named("ASize")).constData(), sizeCaption, g.group);
    QLabel* captions[] = {
        captionLabel(("LCU" + named("Files")).constData(), tr("Files in folder:"), g.group),
        captionLabel(("LCU" + named("Folders")).constData(), tr("Sub-folders:"), g.group),
        captionLabel(("LCU" + named("Arhive")).constData(), tr("Archive name:"), g.group),
        captionLabel(("LCU" + named("ASize")).constData(), sizeCaption, g.group),
    };
    // The order must match that of captions, since the loop below pairs the two arrays by index.
    QLabel* values[] = {g.files, g.folders, g.archive, g.archiveSize};

    auto* row = new QHBoxLayout;
    row->addWidget(g.restore);
    row->addWidget(g.box, 1);
    row->addWidget(g.browse);
    auto* grid = new QGridLayout;
    // For i = 3 the caption goes to row 1, column 2 and its value to row 1, column 3; for i = 1
    // they go to row 0, columns 2 and 3.
    for (int i = 0; i < 4; ++i) {
        // Two pairs of caption and value per line.
        grid->addWidget(captions[i], i / 2, (i % 2) * 2);
        grid->addWidget(values[i], i / 2, (i % 2) * 2 + 1);
        // Captions and values are gathered so that applyEnabled can grey out the whole group
        // together.
        g.labels << captions[i] << values[i];
    }
    // Columns 1 and 3 hold the values; they take the spare width and the captions stay narrow.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    auto* layout = new QVBoxLayout(g.group);
    layout->addLayout(row);
    layout->addLayout(grid);
    return g;
}

// Fills windows_ and pfiles_, through which the rest of the page reaches the controls of both
// groups.
QWidget* TUnPackPage::buildFolders() {
    auto* tab = new QWidget;
    tab->setObjectName(QStringLiteral("TSUFolders"));
    windows_ = buildFolderGroup(tab, true);
    pfiles_ = buildFolderGroup(tab, false);
    auto* layout = new QVBoxLayout(tab);
    layout->addWidget(windows_.group);
    layout->addWidget(pfiles_.group);
    layout->addStretch(1);
    return tab;
}

QWidget* TUnPackPage::buildApplications() {
    auto* tab = new QWidget;
    tab->setObjectName(QStringLiteral("TSUApplications"));
    auto* label = captionLabel("LUApplications", tr("The &installed applications:"), tab);
    UApplicationsBox = new QListWidget(tab);
    UApplicationsBox->setObjectName(QStringLiteral("UApplicationsBox"));
    UApplicationsBox->setAccessibleName(tr("The installed applications:"));
    ui::SetHelpContext(UApplicationsBox, hc::UApplicationsBox);
    label->setBuddy(UApplicationsBox);
    auto* layout = new QVBoxLayout(tab);
    layout->addWidget(label);
    layout->addWidget(UApplicationsBox, 1);
    return tab;
}

QWidget* TUnPackPage::buildComment() {
    auto* tab = new QWidget;
    tab->setObjectName(QStringLiteral("TSUCommentary"));
    MUComment = new QPlainTextEdit(tab);
    MUComment->setObjectName(QStringLiteral("MUComment"));
    MUComment->setAccessibleName(tr("Comment"));
    // The text comes from the copy that is shown and is not written back, so it can be read and
    // selected but not edited.
    MUComment->setReadOnly(true);
    MUComment->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ui::SetHelpContext(MUComment, hc::MUComment);
    auto* layout = new QVBoxLayout(tab);
    layout->addWidget(MUComment);
    return tab;
}

// --- the copy ---

bool TUnPackPage::RefreshRestoreCopyList() {
    // Fills the list from the folder of copies, brings back the saved order and shows the selected
    // copy. When the list cannot be filled, the page is emptied and the result is false.
    TRestorePage& page = settings_.Restore;
    // The copy selected when the order was saved, and the user's choice of
    // trees for it.
    const QString remembered = settings_.RestoreCopyOrder.Count() > 0
                                   ? settings_.RestoreCopyOrder.Names().first()
                                   : QString();
    // Both flags are saved now because UCopyNameBoxClick below overwrites them with what the copy
    // holds.
    const bool windows = page.CBUWindows;
    const bool pfiles = page.CBUPFiles;
    if (!values_.CopiesFolder.isEmpty())
        filledFrom_ = values_.CopiesFolder;
    // filledFrom_ was set before this to the folder the names are read from. The paths of the
    // selected copy are built from it and not from the current setting, so a setting changed later
    // does not silently point the shown name at another folder.
    if (!FillCopyNames(page.UCopyNameBox, values_.CopiesFolder)) {
        clearCopy();
        applyEnabled();
        return false;
    }
    // The saved order also decides which copy is selected, so it has to be applied before the
    // selection is shown and read.
    RestoreComboOrder(page.UCopyNameBox, settings_.RestoreCopyOrder);
    UCopyNameBox->setCurrentIndex(page.UCopyNameBox.ItemIndex());
    UCopyNameBoxClick();
    // The saved choice belongs to one copy. If the user had unchecked Windows for copy "A" and "A"
    // is selected again, the box is unchecked again; for a different copy the defaults just set by
    // UCopyNameBoxClick stay.
    if (page.UCopyNameBox.Selected() == remembered) {
        page.CBUWindows = windows;
        page.CBUPFiles = pfiles;
        syncChecks();
        applyEnabled();
    }
    return true;
}

// Brings the page back to showing no copy: the parsed data, the trees it holds, the values and the
// lists. The check boxes and the enabled states are left alone, so the callers go on to
// applyEnabled.
void TUnPackPage::clearCopy() {
    copy_.Values = values_;
    copy_.DescriptorFile.clear();
    copy_.ReadDescriptor(QString());
    copy_.UseWindows = copy_.UsePFiles = copy_.UseCab = false;
    // Drops only the page's share of the copy that was read; a request that was given the same
    // pointer keeps it alive.
    read_.reset();
    copyShown_ = false;
    // No file has a size of -1, so CheckPage cannot take a descriptor for the shown one until a
    // successful read has stored its real size and time.
    descriptorSize_ = -1;
    descriptorTime_ = {};
    for (QLabel* l : {LUDate, LUASize, LUFiles, LUFolders, windows_.files, windows_.folders,
                      windows_.archive, windows_.archiveSize, pfiles_.files, pfiles_.folders,
                      pfiles_.archive, pfiles_.archiveSize})
        showValue(l, QString());
    UApplicationsBox->clear();
    MUComment->clear();
}

// For the folder "C:\Copies" and the copy "Office" this gives "C:\Copies\Office.bcu". The result
// is empty while no copy is selected or no folder has been read.
QString TUnPackPage::descriptorFile() const {
    const QString name = SelectedCopy();
    if (name.isEmpty() || filledFrom_.isEmpty())
        return {};
    return AddSlash(filledFrom_) + name + QStringLiteral(".bcu");
}

// A negative size, which may stand for a file that could not be measured, is shown as zero.
QString TUnPackPage::sizeText(std::int64_t bytes) const {
    return FormatMegabytes(std::max<std::int64_t>(bytes, 0), locale());
}

QString TUnPackPage::dateText(const QDateTime& time) const {
    if (!time.isValid())
        return {};
    // The hour always has two digits.
    QString timeFormat = locale().timeFormat(QLocale::ShortFormat);
    // Doubles a single hour letter and keeps its case: "h:mm" becomes "hh:mm", so five past nine
    // reads 09:05, while "HH:mm" has two already and stays as it is. A format without an hour
    // letter is not touched.
    const qsizetype h = timeFormat.indexOf(u'h', 0, Qt::CaseInsensitive);
    if (h >= 0 && (h + 1 >= timeFormat.size() || timeFormat.at(h + 1) != timeFormat.at(h)))
        timeFormat.insert(h, timeFormat.at(h));
    return locale().toString(time.date(), QLocale::ShortFormat) + QStringLiteral("  ") +
           locale().toString(time.time(), timeFormat);
}

// Reads the selected copy and fills the whole page from it. It also resets both tree choices and
// proposes the target folders, so a caller that wants to keep the user's choice has to save it
// before, as RefreshRestoreCopyList does.
void TUnPackPage::UCopyNameBoxClick() {
    THistoryList& list = settings_.Restore.UCopyNameBox;
    if (list.ItemIndex() < 0)
        return;
    // The move can change the row of the selected entry, so the box is set from the list
    // afterwards. Nothing of the previous copy may remain if the new one cannot be read, hence
    // clearCopy before the read.
    MoveSelectedToTop(list);
    UCopyNameBox->setCurrentIndex(list.ItemIndex());
    clearCopy();

    QStringList comment;
    QStringList applications;
    copy_.Values = values_;
    copy_.Values.CopiesFolder = filledFrom_;
    // copy_ is lent two local lists that TakeCopy fills. Both pointers are set back to null right
    // after it, because copy_ outlives this method and the lists do not.
    copy_.Commentary = &comment;
    copy_.Applications = &applications;
    // The name is given whole: a copy name with a dot would otherwise be
    // taken for a file name with its extension.
    // The copy is read once here: "Start" and "Preview" restore this value.
    read_ = ReadRestoredCopy(copy_.Values, list.Selected() + QStringLiteral(".bcu"));
    copy_.TakeCopy(*read_);
    copy_.Commentary = nullptr;
    copy_.Applications = nullptr;
    copyShown_ = true;
    // Size and time come from the read itself and not from a second look at the file, so a
    // descriptor rewritten after the read is noticed by CheckPage. A negative size leaves the
    // values of clearCopy in place, and a start is then refused.
    if (read_->FileSize >= 0) {
        descriptorSize_ = read_->FileSize;
        descriptorTime_ = read_->FileTime;
    }

    // Folders: those below the first Program Files folder are the Windows
    // tree's, all of them when there is none.
    const std::int64_t n = copy_.FolderCount();
    const std::int64_t s = copy_.StartProgramFilesFolder;
    // With 100 folders and the first Program Files folder at 70, the Windows tree has 70 and
    // Program Files 30. A start of -1 gives 100 and 0, and so does a start of 120, since the clamp
    // keeps a damaged descriptor from producing a negative count.
    const std::int64_t windowsFolders = s < 0 ? n : std::clamp<std::int64_t>(s, 0, n);
    const std::int64_t pfilesFolders = n - windowsFolders;
    std::int64_t windowsFiles = 0, pfilesFiles = 0, windowsSize = 0, pfilesSize = 0;
    for (const TWindowsFile& f : copy_.Files) {
        // A file belongs to the tree of its folder's index: with the start at 70, folder 69 counts
        // for Windows and folder 70 for Program Files.
        if (s < 0 || f.Folder < s) {
            ++windowsFiles;
            windowsSize += f.Size;
        } else {
            ++pfilesFiles;
            pfilesSize += f.Size;
        }
    }
    // A tree without an archive counts as 0, and so does an archive whose size comes back
    // negative; without the limit it would lower the total shown for both archives.
    auto archiveSize = [this](const QString& name) -> std::int64_t {
        if (name.isEmpty())
            return 0;
        return std::max<std::int64_t>(host::GetFileSize(AddSlash(filledFrom_) + name), 0);
    };
    const std::int64_t windowsArchive = archiveSize(copy_.ArchiveNameWindows);
    const std::int64_t pfilesArchive = archiveSize(copy_.ArchiveNamePFiles);
    auto count = [this](std::int64_t files, std::int64_t bytes) {
        return QStringLiteral("%1 (%2)").arg(files).arg(sizeText(bytes));
    };

    // The date shown is the time of the descriptor file as it was read, not a date stored inside
    // it. It stays empty when no valid time is known.
    showValue(LUDate, dateText(descriptorTime_));
    showValue(LUFiles, count(windowsFiles + pfilesFiles, windowsSize + pfilesSize));
    showValue(LUFolders, QString::number(n));
    showValue(LUASize, sizeText(windowsArchive + pfilesArchive));
    showValue(windows_.files, count(windowsFiles, windowsSize));
    showValue(windows_.folders, QString::number(windowsFolders));
    showValue(windows_.archive, copy_.ArchiveNameWindows);
    showValue(windows_.archiveSize, sizeText(windowsArchive));
    showValue(pfiles_.files, count(pfilesFiles, pfilesSize));
    showValue(pfiles_.folders, QString::number(pfilesFolders));
    showValue(pfiles_.archive, copy_.ArchiveNamePFiles);
    showValue(pfiles_.archiveSize, sizeText(pfilesArchive));
    // The names are put in order by host::CompareText for display only; the list is a local one,
    // so copy_ is not affected.
    std::sort(applications.begin(), applications.end(),
              [](const QString& a, const QString& b) { return host::CompareText(a, b) < 0; });
    UApplicationsBox->addItems(applications);
    MUComment->setPlainText(comment.join(u'\n'));

    // A tree that the copy holds is restored unless the user says otherwise,
    // into the folder it was made from unless another is chosen.
    TRestorePage& page = settings_.Restore;
    page.CBUWindows = copy_.UseWindows;
    page.CBUPFiles = copy_.UsePFiles;
    // copy_ and both flags are already up to date here, which matters because each toggled box
    // runs applyEnabled at once.
    syncChecks();
    // A folder the copy records on the drive of the host's whole file system
    // is no folder of a served system: the box is emptied, and the user
    // names the target.
    const struct {
        bool used;
        const QString& recorded;
        THistoryList& box;
    } targets[] = {{copy_.UseWindows, copy_.WindowsFolder, page.UWindowsBox},
                   {copy_.UsePFiles, copy_.PFilesFolder, page.UPFilesBox}};
    // A tree that the copy does not hold, or one without a recorded folder, leaves its box as it
    // was. The text of a disabled box may therefore belong to an earlier copy.
    for (const auto& t : targets) {
        if (!t.used || t.recorded.isEmpty())
            continue;
        if (OnHostWideDrive(t.recorded))
            t.box.SetText(QString());
        else
            AddToHistory(t.box, folderEntry(t.recorded));
    }
    // The distribution is looked for where the settings say it is now, else
    // where it was last found for this copy.
    if (!copy_.CabFolder.isEmpty())
        AddToHistory(page.UCabBox,
                     folderEntry(DefaultCabFolder(copy_.CabFolder, settings_.CabFolderBox.Text())));
    // Needed even after syncChecks: when the new copy has the same trees as the last one, no box
    // toggles and the distribution controls would keep their old state.
    applyEnabled();
}

// Carries the flags from the settings to the boxes and must be called whenever code changes them,
// since the boxes do not watch the settings. The toggled signals this causes write the same values
// back and do no harm.
void TUnPackPage::syncChecks() {
    const TRestorePage& page = settings_.Restore;
    CBNoUnPackFiles->setChecked(page.CBNoUnPackFiles);
    CBControlCRC32->setChecked(page.CBControlCRC32);
    CBDelFiles->setChecked(page.CBDelFiles);
    windows_.restore->setChecked(page.CBUWindows);
    pfiles_.restore->setChecked(page.CBUPFiles);
}

// Derives the enabled states from copy_ and the settings alone, so it may be called at any time
// and in any order. Disabling a control does not change its flag; code that asks whether a tree is
// restored has to combine the flag with what the copy holds.
void TUnPackPage::applyEnabled() {
    const TRestorePage& page = settings_.Restore;
    UCabBox->setEnabled(copy_.UseCab);
    BUBCab->setEnabled(copy_.UseCab);
    CBControlCRC32->setEnabled(page.CBNoUnPackFiles);
    const struct {
        FolderGroup& g;
        bool held;
        bool checked;
    } sides[] = {{windows_, copy_.UseWindows, page.CBUWindows},
                 {pfiles_, copy_.UsePFiles, page.CBUPFiles}};
    for (const auto& side : sides) {
        side.g.restore->setEnabled(side.held);
        // A folder can be chosen only for a tree that is both in the copy and checked, while the
        // check box itself needs only the first.
        const bool on = side.held && side.checked;
        side.g.box->setEnabled(on);
        side.g.browse->setEnabled(on);
        for (QLabel* l : side.g.labels)
            l->setEnabled(on);
    }
}

void TUnPackPage::CBNoUnPackFilesClick() {
    applyEnabled();
}

// checkBox connected its own handler before this one, and Qt calls slots in the order of their
// connection, so the flag in the settings already has the new value here.
void TUnPackPage::CBUWindowsClick() {
    applyEnabled();
}

void TUnPackPage::CBUPFilesClick() {
    applyEnabled();
}

// --- the folder boxes ---

void TUnPackPage::UCabBoxExit() {
    // The distribution must exist already: the folder is checked without being created. If the
    // check fails, the typed text stays in the box and is not added to the history.
    THistoryList& list = settings_.Restore.UCabBox;
    const QString text = host::UserPathToDos(list.Text());
    if (!CheckFolder(text, false))
        return;
    AddToHistory(list, text);
    MoveSelectedToTop(list);
}

void TUnPackPage::UWindowsBoxExit() {
    THistoryList& list = settings_.Restore.UWindowsBox;
    const QString text = host::UserPathToDos(list.Text());
    // A folder typed here is created at once.
    if (!CheckFolder(text, true))
        return;
    // Without the trailing backslash "C:\WINDOWS\" and "C:\WINDOWS" become the same history entry;
    // the root "C:\" keeps its backslash.
    AddToHistory(list, folderEntry(text));
    MoveSelectedToTop(list);
}

void TUnPackPage::UPFilesBoxExit() {
    THistoryList& list = settings_.Restore.UPFilesBox;
    const QString text = host::UserPathToDos(list.Text());
    // A refused Program Files folder brings the focus back to its box, unlike the other two boxes,
    // which let the user go on. CheckPage checks the folder again before a start.
    if (!CheckFolder(text, true)) {
        pfiles_.box->setFocus(Qt::OtherFocusReason);
        return;
    }
    AddToHistory(list, folderEntry(text));
    MoveSelectedToTop(list);
}

// The picker opens at the folder the box shows. An empty result means that nothing was picked, and
// the box and its history stay unchanged.
void TUnPackPage::browse(THistoryList& list, const QString& title) {
    const QString picked = ui::PickFolder(window(), title, list.Text());
    if (picked.isEmpty())
        return;
    AddToHistory(list, folderEntry(picked));
    MoveSelectedToTop(list);
}

void TUnPackPage::BUBCabClick() {
    browse(settings_.Restore.UCabBox, tr("Select a folder with the distribution Windows:"));
}

void TUnPackPage::BUBWindowsClick() {
    browse(settings_.Restore.UWindowsBox, tr("Select a Windows folder for restoration:"));
}

void TUnPackPage::BUBPFilesClick() {
    browse(settings_.Restore.UPFilesBox, tr("Select a Program Files folder for restoration:"));
}

// Confirms the text of a folder box when the focus leaves it, as Enter does. The event is only
// observed and still reaches the box.
bool TUnPackPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // Leaving the box for another control; a popup of its own list or
        // another window taking the focus is no leaving.
        const bool left = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                          reason == Qt::MouseFocusReason || reason == Qt::ShortcutFocusReason ||
                          reason == Qt::OtherFocusReason;
        // The watched object may be the line edit; its parent is the combo box that the
        // comparisons below expect.
        QWidget* box = qobject_cast<QWidget*>(watched);
        if (box && qobject_cast<QLineEdit*>(box))
            box = box->parentWidget();
        // Focus that moved between the combo box and its own line edit has not left the box, and
        // confirming then would check a half-typed folder and perhaps create it.
        if (left && box && !box->isAncestorOf(QApplication::focusWidget())) {
            if (box == UCabBox)
                UCabBoxExit();
            else if (box == windows_.box)
                UWindowsBoxExit();
            else if (box == pfiles_.box)
                UPFilesBoxExit();
        }
    }
    return QWidget::eventFilter(watched, event);
}

// --- "Start" ---

void TUnPackPage::error(const QString& text) {
    // The message goes through a replaceable service. Without one nothing is shown, but the
    // callers refuse all the same.
    if (services_.Error)
        services_.Error(window(), text);
}

// The tab is brought to the front first, as a control on a hidden tab cannot show the focus. A
// null focus only switches the tab.
void TUnPackPage::showTab(QWidget* tab, QWidget* focus) {
    PCUnPack->setCurrentWidget(tab);
    if (focus)
        focus->setFocus(Qt::OtherFocusReason);
}

// Decides whether "Start" may go on. The first check that fails shows its message, leads the user
// to the place to correct it and ends the method. Folders that were created on the way stay, even
// if a later check refuses.
bool TUnPackPage::CheckPage() {
    const TRestorePage& page = settings_.Restore;
    QString message;
    if (!CheckFolder(values_.CopiesFolder, true, &message, true)) {
        error(message);
        if (openSettings_)
            openSettings_(QStringLiteral("General"));
        return false;
    }
    if (page.UCopyNameBox.ItemIndex() < 0 || !copyShown_) {
        error(tr(kNoCopy));
        showTab(TSUGeneral, UCopyNameBox);
        return false;
    }
    // The copy must still be the one the page shows: a descriptor that went
    // away or was rewritten meanwhile would restore something else.
    const QString name = page.UCopyNameBox.Selected();
    // An empty result means that the path has no place on the host, which is treated like a
    // missing file.
    const std::optional<QString> host = host::HostPath(descriptorFile());
    const QFileInfo info(host.value_or(QString()));
    // The folder setting may have changed since the list was filled; the shown copy is then not
    // one from the current folder. AddSlash on both sides makes "C:\Copies" and "C:\Copies\"
    // equal.
    if (!host || !info.isFile() ||
        !host::SameText(AddSlash(filledFrom_), AddSlash(values_.CopiesFolder))) {
        error(tr(kCopyGone).arg(name));
        // The list is filled again at once, so the user chooses among the copies that are there
        // now.
        RefreshRestoreCopyList();
        showTab(TSUGeneral, UCopyNameBox);
        return false;
    }
    // Size and time are compared with those of the read that filled the page; a difference in
    // either one is enough to refuse.
    if (info.size() != descriptorSize_ || info.lastModified() != descriptorTime_) {
        error(tr(kCopyChanged).arg(name));
        // Reads the descriptor again, so the next start compares with the new state. This start
        // still ends here, because the reread also resets the tree choices and the user should see
        // them first.
        UCopyNameBoxClick();
        showTab(TSUGeneral, UCopyNameBox);
        return false;
    }
    // The distribution folder matters only for a copy that needs it; for others the box is
    // disabled and its text is not looked at.
    if (copy_.UseCab) {
        const QString cab = host::UserPathToDos(page.UCabBox.Text());
        if (cab.isEmpty()) {
            error(tr(kNoCab));
            showTab(TSUGeneral, UCabBox);
            return false;
        }
        if (!CheckFolder(cab, false, &message)) {
            error(message);
            showTab(TSUGeneral, UCabBox);
            return false;
        }
    }
    // A flag may still be set for a tree that the copy lacks, so both conditions count. The same
    // pair is used in ConfirmFolders and for the preview.
    const bool windows = copy_.UseWindows && page.CBUWindows;
    const bool pfiles = copy_.UsePFiles && page.CBUPFiles;
    if (!windows && !pfiles) {
        error(tr(kNoFolders));
        showTab(TSUFolders, nullptr);
        return false;
    }
    const struct {
        bool on;
        const THistoryList& list;
        QComboBox* box;
    } targets[] = {{windows, page.UWindowsBox, windows_.box},
                   {pfiles, page.UPFilesBox, pfiles_.box}};
    // Only the trees that are restored are checked; otherwise a leftover path in a disabled box
    // could create a folder nobody asked for.
    for (const auto& t : targets) {
        // A missing target folder is created here.
        if (t.on && !CheckFolder(host::UserPathToDos(t.list.Text()), true, &message)) {
            error(message);
            showTab(TSUFolders, t.box);
            return false;
        }
    }
    // Asked last, when the copy and both targets are known to be usable. An empty text means no
    // objection; a refusal leads to the option that removes files.
    const QString refusal = ClearingRefusal(values_, copy_, Choices());
    if (!refusal.isEmpty()) {
        error(refusal);
        showTab(TSUGeneral, CBDelFiles);
        return false;
    }
    return true;
}

// True when the restore may go on: either each chosen tree goes to the folder it was made from, or
// the user has agreed to another one.
bool TUnPackPage::ConfirmFolders() {
    const TRestorePage& page = settings_.Restore;
    // A tree that is not restored never differs, whatever its box holds. A final backslash makes
    // no difference: "C:\WINDOWS" and "C:\WINDOWS\" are the same target.
    auto differs = [](bool on, const QString& own, const QString& target) {
        return on && !host::SameText(AddSlash(own), AddSlash(host::UserPathToDos(target)));
    };
    const bool other =
        differs(copy_.UseWindows && page.CBUWindows, copy_.WindowsFolder,
                page.UWindowsBox.Text()) ||
        differs(copy_.UsePFiles && page.CBUPFiles, copy_.PFilesFolder, page.UPFilesBox.Text());
    if (!other)
        return true;
    // Removing what is not in the copy from a folder the copy was not made
    // from may remove what the user keeps there: asked every time.
    if (page.CBDelFiles)
        return services_.Ask && services_.Ask(window(), tr(kClearOther));
    if (!settings_.QOtherFolder)
        return true;
    return services_.AskOtherFolder && services_.AskOtherFolder(window(), settings_);
}

// Must run before Request, which takes endWine_ along through Choices. True also when there is
// nothing to ask.
bool TUnPackPage::ConfirmWinePrograms() {
    // Each start asks anew; a Yes given for an earlier restore must not end programs in this one.
    endWine_ = false;
    const TRestoreChoices choices = Choices();
    if (!(copy_.UseWindows && choices.UseWindows))
        return true;
    // Only the Windows tree can bring a registry into a prefix. The question is needed only if one
    // is to be installed and the Wine server of that very prefix is running.
    const TWineRegistryRestore registry = WineRegistryOfRestore(copy_, choices.WindowsFolder);
    if (!registry.installs() || !host::WineServerRuns(registry.Prefix))
        return true;
    // Yes ends them when the run starts, before anything is written; No
    // leaves the prefix and the restore alone.
    const QString question =
        WineProgramsRunText(registry.Prefix) +
        tr("\n\nEnd the programs of the prefix now? What they have not saved is "
           "lost. No cancels the restore.");
    // No answer counts as No here too, and endWine_ stays false.
    if (!services_.Ask || !services_.Ask(window(), question))
        return false;
    endWine_ = true;
    return true;
}

// --- what the job takes ---

QString TUnPackPage::SelectedCopy() const {
    return settings_.Restore.UCopyNameBox.Selected();
}

// Takes a snapshot of the page with the typed paths turned into DOS form. UseWindows and UsePFiles
// are the bare flags of the check boxes; whether the copy holds the trees is not considered here.
TRestoreChoices TUnPackPage::Choices() const {
    const TRestorePage& page = settings_.Restore;
    TRestoreChoices c;
    c.WindowsFolder = host::UserPathToDos(page.UWindowsBox.Text());
    c.PFilesFolder = host::UserPathToDos(page.UPFilesBox.Text());
    c.CabFolder = host::UserPathToDos(page.UCabBox.Text());
    c.UseWindows = page.CBUWindows;
    c.UsePFiles = page.CBUPFiles;
    c.NoUnPackFiles = page.CBNoUnPackFiles;
    c.ControlCRC32 = page.CBControlCRC32;
    c.DelFiles = page.CBDelFiles;
    c.EndWine = endWine_;
    return c;
}

// Gathers by value what a restore needs, so later changes on the page do not reach a request
// already made. The folder is the one the list was filled from, to match the name shown.
TRestoreRequest TUnPackPage::Request() const {
    vdl::ProcessValues values = values_;
    values.CopiesFolder = filledFrom_;
    // The copy as the page read it, when it is the one selected.
    const bool shown = read_ && host::SameText(read_->File, descriptorFile());
    return PrepareRestore(values, SelectedCopy() + QStringLiteral(".bcu"), Choices(),
                          shown ? read_ : nullptr);
}

// --- "Preview" ---

bool TUnPackPage::previewRunning() const {
    // The runner is made by the first preview, so before that there is none to ask.
    return previewRunner_ && previewRunner_->isRunning();
}

// Runs the restore as a dry run in the background. It checks only that a copy and a tree are
// chosen; unlike CheckPage it creates no folders and does not look for a changed descriptor.
void TUnPackPage::BUPreviewClick() {
    if (previewRunning())
        return;
    const TRestorePage& page = settings_.Restore;
    if (page.UCopyNameBox.ItemIndex() < 0 || !copyShown_) {
        error(tr(kNoCopy));
        showTab(TSUGeneral, UCopyNameBox);
        return;
    }
    if (!(copy_.UseWindows && page.CBUWindows) && !(copy_.UsePFiles && page.CBUPFiles)) {
        error(tr(kNoFolders));
        showTab(TSUFolders, nullptr);
        return;
    }
    TRestoreRequest request = Request();
    // This flag is what separates a preview from a real restore, so it must be set before the
    // request is handed to the runner.
    request.Choices.DryRun = true;
    // The runner is kept for later previews and connected only when it is made; connecting it at
    // each click would call previewFinished several times for one run.
    if (!previewRunner_) {
        previewRunner_ = std::make_unique<TJobRunner>();
        connect(previewRunner_.get(), &TJobRunner::finished, this,
                [this](int, bool completed) { previewFinished(completed); });
    }
    // A fresh job for each run, so that no plan, notes or error text of the last preview can be
    // shown for this one. Replacing the old job is possible because previewRunning was false
    // above.
    previewJob_ = std::make_unique<TBackUp>();
    // The name is kept now, since the user may select another copy before the preview ends.
    previewCopy_ = SelectedCopy();
    BUPreview->setEnabled(false);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // A run number of 0 means that nothing was started. No end will be reported then, so the
    // cursor and the button are set back here.
    if (previewRunner_->startRestore(*previewJob_, request) == 0) {
        QApplication::restoreOverrideCursor();
        BUPreview->setEnabled(true);
    }
}

// Ends a preview, whether it completed or not. The cursor and the button come first, so that every
// way out leaves the page usable; each setOverrideCursor needs exactly one restore.
void TUnPackPage::previewFinished(bool completed) {
    QApplication::restoreOverrideCursor();
    BUPreview->setEnabled(true);
    if (!previewJob_)
        return;
    // Without a plan there is nothing to show even if the run completed. The job's own error text
    // is preferred; with none, the run is reported as stopped.
    if (!completed || !previewJob_->Plan) {
        error(previewJob_->ErrorText.isEmpty() ? tr("The preview was stopped.")
                                               : previewJob_->ErrorText);
        return;
    }
    // The notes tell what the file list cannot: the registry of a Wine
    // prefix installed after the files.
    auto* dialog =
        new TPreviewDialog(previewCopy_, previewJob_->Plan->lines() + previewJob_->Notes, window());
    // open() returns at once, so the dialog cannot live on the stack; it deletes itself when it is
    // closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

// Names the help topic of the tab in front. The applications tab has none, and the empty result
// leaves the choice to the caller.
QString TUnPackPage::helpTopic() const {
    QWidget* tab = PCUnPack->currentWidget();
    if (tab == TSUGeneral)
        return QStringLiteral("UGeneral");
    if (tab == TSUFolders)
        return QStringLiteral("UFolders");
    if (tab == TSUCommentary)
        return QStringLiteral("UCommentary");
    return {};
}
