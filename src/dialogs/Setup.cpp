/*
 * Builds the settings dialog with its four tabs, fills it from the settings and process values,
 * and writes it back when it is closed with Close. Archivers and blacklist are edited in the
 * dialog's own copies, which ApplySettingsDialog hands over, so cancelling simply leaves them
 * unused. The folder boxes and the schedule act on the settings and the task while the dialog is
 * open; reject() puts back the folder texts and the task switch from what FillSettingsDialog
 * noted. The schedule's handlers share page_, which they fill from the controls, pass to schedule_
 * and show again.
 */
#include "dialogs/Setup.h"

#include "controls/CheckTreeView.h"
#include "controls/HistoryBox.h"
#include "dialogs/ASetup.h"
#include "dialogs/Buttons.h"
#include "dialogs/EditData.h"
#include "dialogs/TaskEdit.h"
#include "engine/FileUtils.h"
#include "formats/IniBath.h"
#include "platform/Drives.h"
#include "settings/Routines.h"
#include "ui/FileDialogs.h"
#include "ui/Help.h"
#include "ui/HelpContexts.h"
#include "ui/Messages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// The buddy's accessible name is the label's text without "&" and ":", so "&Use profile:" names
// its box "Use profile". Without a buddy only the label is made.
QLabel* makeLabel(QWidget* parent, const QString& text, QWidget* buddy = nullptr) {
    auto* l = new QLabel(text, parent);
    if (buddy) {
        l->setBuddy(buddy);
        buddy->setAccessibleName(QString(text).remove(u'&').remove(u':'));
    }
    return l;
}

// A folder as the boxes keep it: spaces trimmed, no trailing backslash
// (except on a drive root such as C:\).
QString tidyFolder(const QString& text) {
    return RemoveSlash(TrimSpaces(text));
}

// The order is part of the meaning: TaskBox_ is filled in this order, and its index goes to the
// schedule as page_.TaskBox. The texts are only marked for translation here and are translated
// when buildSchedule adds them.
const char* const kIntervals[] = {
    QT_TRANSLATE_NOOP("TSetup", "Daily"),
    QT_TRANSLATE_NOOP("TSetup", "Weekly"),
    QT_TRANSLATE_NOOP("TSetup", "Monthly"),
    QT_TRANSLATE_NOOP("TSetup", "One time only"),
    QT_TRANSLATE_NOOP("TSetup", "When my computer starts"),
    QT_TRANSLATE_NOOP("TSetup", "When I log on"),
    QT_TRANSLATE_NOOP("TSetup", "When idle"),
};

} // namespace

// Settings and values are held by reference and must outlive the dialog. The two list models work
// on archivers_ and blackList_, which belong to the dialog. The controls are only built here;
// FillSettingsDialog gives them their contents.
TSetup::TSetup(TWizardSettings& settings, vdl::ProcessValues& values, QWidget* parent)
    : QDialog(parent), settings_(settings), values_(values), archiverModel_(archivers_),
      blackListModel_(blackList_) {
    setObjectName(QStringLiteral("TSetup"));
    setWindowTitle(tr("Settings Vardel"));
    setMinimumSize(357, 317);

    PCProperties_ = new QTabWidget(this);
    PCProperties_->setObjectName(QStringLiteral("PCProperties"));
    PCProperties_->setAccessibleName(tr("Settings"));
    TSGeneral_ = buildGeneral();
    TSArchivers_ = buildArchivers();
    TSBlackList_ = buildBlackList();
    TSSheduler_ = buildSchedule();
    PCProperties_->addTab(TSGeneral_, tr("&General"));
    PCProperties_->addTab(TSArchivers_, tr("A&rchivers"));
    PCProperties_->addTab(TSBlackList_, tr("Blac&klist"));
    PCProperties_->addTab(TSSheduler_, tr("Sc&hedule"));

    QPushButton* close = MakeButton(this, "BSClose", tr("&Close"), hc::BSClose);
    QPushButton* cancel = MakeButton(this, "BSCancel", tr("Cancel"), hc::BSCancel);
    close->setDefault(true);
    close->setAutoDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(close);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PCProperties_, 1);
    layout->addLayout(buttons);
    connect(close, &QPushButton::clicked, this, [this] { BSCloseClick(); });
    connect(cancel, &QPushButton::clicked, this, [this] { BSCancelClick(); });

    editor_ = new TASetup(this);
    // The editors are run through callable members, so the way they are run can be exchanged. By
    // default this is exec(), and anything but Accepted counts as cancelled.
    RunEditor = [](TASetup& editor) { return editor.exec() == QDialog::Accepted; };
    taskEdit_ = new TTaskEdit(this);
    RunTaskEdit = [](TTaskEdit& editor) { return editor.exec() == QDialog::Accepted; };
    ui::InstallHelpKey(this);
}

TSetup::~TSetup() = default;

QWidget* TSetup::buildGeneral() {
    auto* tab = new QWidget;
    tab->setObjectName(QStringLiteral("TSGeneral"));
    CTVSetup_ = new TCheckTreeView(tab);
    CTVSetup_->setObjectName(QStringLiteral("CTVSetup"));
    CTVSetup_->setHeaderHidden(true);
    CTVSetup_->setRootIsDecorated(false);
    CTVSetup_->setItemsExpandable(false);
    CTVSetup_->setIndentation(16);
    // Each option is a mark of its own: no marks pass up or down.
    CTVSetup_->AutoCheckChildren = false;
    CTVSetup_->AutoCheckParent = false;
    ui::SetHelpContext(CTVSetup_, hc::CTVSetup);
    // Pictures by kind: an option, a question (confirmations), a red cross
    // (limitations).
    enum TKind : int { kindOption = 0, kindQuestion = 1, kindLimitation = 2 };
    CTVSetup_->Nodes()->SetKindIcon(kindQuestion,
                                    style()->standardIcon(QStyle::SP_MessageBoxQuestion));
    CTVSetup_->Nodes()->SetKindIcon(kindLimitation,
                                    style()->standardIcon(QStyle::SP_MessageBoxCritical));
    const int option = TCheckNode::StateIndexOf(kindOption, 0);
    // The headings group the options and have no mark of their own.
    TCheckNode* ask = CTVSetup_->AddNode(nullptr, tr("Get confirmation before"),
                                         TCheckNode::StateIndexOf(kindQuestion, 0));
    ask->Checkable = false;
    // The nodes are kept by option number. FillSettingsDialog sets the marks and
    // ApplySettingsDialog reads them through the same numbers, so a new option needs a node here
    // and a line in both.
    options_[optAskDeleteProfile] = CTVSetup_->AddNode(ask, tr("Deleting the profile"), option);
    options_[optAskOtherFolder] =
        CTVSetup_->AddNode(ask, tr("Restoration a backup copy in other folder"), option);
    TCheckNode* limits =
        CTVSetup_->AddNode(nullptr, tr("Limitations"), TCheckNode::StateIndexOf(kindLimitation, 0));
    limits->Checkable = false;
    options_[optNoEmptyFiles] =
        CTVSetup_->AddNode(limits, tr("Refusal backup files of zero size"), option);
    CTVSetup_->expandAll();

    FolderCopyBox_ = new QComboBox(tab);
    FolderCopyBox_->setObjectName(QStringLiteral("FolderCopyBox"));
    FolderCopyBox_->setEditable(true);
    // The box is bound to the history list in the settings, so typed text reaches the list before
    // Close is pressed. That is why reject() has to restore it.
    BindHistoryBox(FolderCopyBox_, settings_.FolderCopyBox);
    ui::SetHelpContext(FolderCopyBox_, hc::FolderCopyBox);
    CabFolderBox_ = new QComboBox(tab);
    CabFolderBox_->setObjectName(QStringLiteral("CabFolderBox"));
    CabFolderBox_->setEditable(true);
    BindHistoryBox(CabFolderBox_, settings_.CabFolderBox);
    ui::SetHelpContext(CabFolderBox_, hc::FolderCopyBox);
    QPushButton* bf = MakeButton(tab, "BFBrowse", tr("&Browse..."), hc::BFBrowse);
    bf->setAccessibleName(tr("Browse for the folder of backup copies"));
    QPushButton* bd = MakeButton(tab, "BDBrowse", tr("Bro&wse..."), hc::BFBrowse);
    bd->setAccessibleName(tr("Browse for the folder of distribution Windows"));

    auto* grid = new QGridLayout(tab);
    grid->addWidget(makeLabel(tab, tr("Ge&neral:"), CTVSetup_), 0, 0, 1, 2);
    grid->addWidget(CTVSetup_, 1, 0, 1, 2);
    grid->addWidget(makeLabel(tab, tr("&Folder of backup copies:"), FolderCopyBox_), 2, 0, 1, 2);
    grid->addWidget(FolderCopyBox_, 3, 0);
    grid->addWidget(bf, 3, 1);
    grid->addWidget(makeLabel(tab, tr("Folder of &distribution Windows:"), CabFolderBox_), 4, 0, 1,
                    2);
    grid->addWidget(CabFolderBox_, 5, 0);
    grid->addWidget(bd, 5, 1);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(1, 1);

    connect(bf, &QPushButton::clicked, this, [this] { BFBrowseClick(); });
    connect(bd, &QPushButton::clicked, this, [this] { BDBrowseClick(); });
    // Leaving a box tidies its text.
    for (QComboBox* box : {FolderCopyBox_, CabFolderBox_}) {
        connect(box->lineEdit(), &QLineEdit::editingFinished, box,
                [box] { box->setEditText(tidyFolder(box->currentText())); });
    }
    // activated comes from the user's choice and not from a change made by code, so filling the
    // box does not reorder the history. The index is set first because MoveSelectedToTop moves the
    // selected entry.
    connect(FolderCopyBox_, &QComboBox::activated, this, [this](int i) {
        settings_.FolderCopyBox.SetItemIndex(i);
        MoveSelectedToTop(settings_.FolderCopyBox);
    });
    connect(CabFolderBox_, &QComboBox::activated, this, [this](int i) {
        settings_.CabFolderBox.SetItemIndex(i);
        MoveSelectedToTop(settings_.CabFolderBox);
    });
    return tab;
}

QWidget* TSetup::buildArchivers() {
    auto* tab = new QWidget;
    tab->setObjectName(QStringLiteral("TSArchivers"));
    LBArchivers_ = new QListView(tab);
    LBArchivers_->setObjectName(QStringLiteral("LBArchivers"));
    LBArchivers_->setModel(&archiverModel_);
    LBArchivers_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    LBArchivers_->setSelectionMode(QAbstractItemView::SingleSelection);
    ui::SetHelpContext(LBArchivers_, hc::LBArchivers);
    QPushButton* prop = MakeButton(tab, "BProp", tr("&Properties"), hc::BProp);
    QPushButton* add = MakeButton(tab, "BAdd", tr("&Add"), hc::BAdd);
    QPushButton* del = MakeButton(tab, "BDel", tr("&Delete"), hc::BDel);
    QPushButton* clear = MakeButton(tab, "BAClear", tr("Cl&ear"), hc::BAClear);
    QPushButton* defaults = MakeButton(tab, "BADefault", tr("Defa&ult"), hc::BADefault);

    auto* column = new QVBoxLayout;
    for (QPushButton* b : {prop, add, del, clear, defaults})
        column->addWidget(b);
    column->addStretch(1);
    auto* grid = new QGridLayout(tab);
    grid->addWidget(makeLabel(tab, tr("&List of used archivers:"), LBArchivers_), 0, 0, 1, 2);
    grid->addWidget(LBArchivers_, 1, 0);
    grid->addLayout(column, 1, 1);
    grid->setColumnStretch(0, 1);

    connect(prop, &QPushButton::clicked, this, [this] { BPropClick(); });
    connect(add, &QPushButton::clicked, this, [this] { BAddClick(); });
    connect(del, &QPushButton::clicked, this, [this] { BDelClick(); });
    connect(clear, &QPushButton::clicked, this, [this] { BAClearClick(); });
    connect(defaults, &QPushButton::clicked, this, [this] { BADefaultClick(); });
    connect(LBArchivers_, &QListView::doubleClicked, this, [this] { BPropClick(); });
    // The model keeps which archiver is current. A click reports its row there, and the two
    // connections below bring the view back in line after a change or a reset. They do not run in
    // a circle, as setCurrentIndex does not emit clicked.
    connect(LBArchivers_, &QListView::clicked, this,
            [this](const QModelIndex& index) { archiverModel_.SetCurrentRow(index.row()); });
    connect(&archiverModel_, &TArchiverListModel::CurrentRowChanged, this,
            [this] { selectCurrentArchiver(); });
    connect(&archiverModel_, &QAbstractItemModel::modelReset, this,
            [this] { selectCurrentArchiver(); });
    return tab;
}

QWidget* TSetup::buildBlackList() {
    auto* tab = new QWidget;
    tab->setObjectName(QStringLiteral("TSBlackList"));
    BlackListView_ = new QTreeView(tab);
    BlackListView_->setObjectName(QStringLiteral("BlackListView"));
    BlackListView_->setModel(&blackListModel_);
    BlackListView_->setHeaderHidden(true);
    BlackListView_->setRootIsDecorated(false);
    BlackListView_->setItemsExpandable(false);
    BlackListView_->setSelectionMode(QAbstractItemView::SingleSelection);
    BlackListView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Editing is started by BBLAddClick and BBLRenameClick alone, because they note the edited row
    // before the editor opens. An edit begun by the view itself would leave editedRow_ at -1, and
    // endBlackListEdit would pass it over.
    BlackListView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    BlackListView_->header()->setStretchLastSection(true);
    BlackListView_->header()->setSectionResizeMode(TBlackListModel::WindowsColumn,
                                                   QHeaderView::ResizeToContents);
    BlackListView_->header()->setSectionResizeMode(TBlackListModel::PFilesColumn,
                                                   QHeaderView::ResizeToContents);
    BlackListView_->setMinimumWidth(216);
    ui::SetHelpContext(BlackListView_, hc::BlackListView);
    editData_ = new TEditData(this);
    // The view does not take ownership of the delegate; the dialog is its parent.
    BlackListView_->setItemDelegateForColumn(TBlackListModel::NameColumn, editData_);
    BlackListView_->installEventFilter(this);
    // closeEditor comes from EndEdit() and also from the delegate itself, for example when the
    // editor loses the focus. Both end in endBlackListEdit, so the bookkeeping of an edit is done
    // in one place.
    connect(editData_, &QAbstractItemDelegate::closeEditor, this, [this] { endBlackListEdit(); });

    QPushButton* add = MakeButton(tab, "BBLAdd", tr("&Add"), hc::BBLAdd);
    QPushButton* rename = MakeButton(tab, "BBLRename", tr("Cha&nge"), hc::BBLRename);
    QPushButton* del = MakeButton(tab, "BBLDel", tr("&Delete"), hc::BBLDel);
    QPushButton* clear = MakeButton(tab, "BBLClear", tr("Cl&ear"), hc::BBLClear);
    QPushButton* defaults = MakeButton(tab, "BBLDefault", tr("Defa&ult"), hc::BBLDefault);

    auto* heads = new QHBoxLayout;
    QLabel* w = makeLabel(tab, tr("&W"));
    QLabel* pf = makeLabel(tab, tr("&PF"));
    // As buddy of both labels the list gets the focus on Alt+W and Alt+P. The mark itself is
    // switched in eventFilter, when the key is released.
    w->setBuddy(BlackListView_);
    pf->setBuddy(BlackListView_);
    w->setToolTip(tr("The entry applies under the Windows folder (Alt+W)"));
    pf->setToolTip(tr("The entry applies under the Program Files folder (Alt+P)"));
    heads->addWidget(w);
    heads->addWidget(pf);
    heads->addWidget(makeLabel(tab, tr("Names of folders or files")), 1);
    BlackListView_->setAccessibleName(tr("Names of folders or files"));

    auto* column = new QVBoxLayout;
    for (QPushButton* b : {add, rename, del, clear, defaults})
        column->addWidget(b);
    column->addStretch(1);
    auto* grid = new QGridLayout(tab);
    grid->addLayout(heads, 0, 0);
    grid->addWidget(BlackListView_, 1, 0);
    grid->addLayout(column, 1, 1);
    grid->setColumnStretch(0, 1);

    connect(add, &QPushButton::clicked, this, [this] { BBLAddClick(); });
    connect(rename, &QPushButton::clicked, this, [this] { BBLRenameClick(); });
    connect(del, &QPushButton::clicked, this, [this] { BBLDelClick(); });
    connect(clear, &QPushButton::clicked, this, [this] { BBLClearClick(); });
    connect(defaults, &QPushButton::clicked, this, [this] { BBLDefaultClick(); });
    return tab;
}

QWidget* TSetup::buildSchedule() {
    auto* tab = new QWidget;
    tab->setObjectName(QStringLiteral("TSSheduler"));
    CBTask_ = new QCheckBox(tr("&To make backup copying"), tab);
    CBTask_->setObjectName(QStringLiteral("CBTask"));
    CBTask_->setAccessibleName(CBTask_->text().remove(u'&'));
    ui::SetHelpContext(CBTask_, hc::CBTask);
    TaskBox_ = new QComboBox(tab);
    TaskBox_->setObjectName(QStringLiteral("TaskBox"));
    for (const char* interval : kIntervals)
        TaskBox_->addItem(tr(interval));
    TaskBox_->setAccessibleName(tr("Interval"));
    ui::SetHelpContext(TaskBox_, hc::TaskBox);
    BTaskExtended_ = MakeButton(tab, "BTaskExtended", tr("Ad&vanced..."), hc::BTaskExtended);
    PTaskStatus_ = new QFrame(tab);
    PTaskStatus_->setObjectName(QStringLiteral("PTaskStatus"));
    PTaskStatus_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    ui::SetHelpContext(PTaskStatus_, hc::PTaskStatus);
    LTaskStatus_ = new QLabel(PTaskStatus_);
    LTaskStatus_->setObjectName(QStringLiteral("LTaskStatus"));
    LTaskStatus_->setWordWrap(true);
    LTaskStatus_->setAccessibleName(tr("State of the schedule"));
    // Room for three lines is kept, so a status text that wraps does not push the controls below
    // it about.
    LTaskStatus_->setMinimumHeight(LTaskStatus_->fontMetrics().height() * 3);
    auto* statusLayout = new QVBoxLayout(PTaskStatus_);
    statusLayout->addWidget(LTaskStatus_);
    TaskProfilesBox_ = new QComboBox(tab);
    TaskProfilesBox_->setObjectName(QStringLiteral("TaskProfilesBox"));
    BindHistoryBox(TaskProfilesBox_, settings_.TaskProfilesBox);
    ui::SetHelpContext(TaskProfilesBox_, hc::TaskProfilesBox);
    LSProfile_ = makeLabel(tab, tr("&Use profile:"), TaskProfilesBox_);
    LSProfile_->setObjectName(QStringLiteral("LSProfile"));
    MTaskComment_ = new QPlainTextEdit(tab);
    MTaskComment_->setObjectName(QStringLiteral("MTaskComment"));
    // Tab moves on to the next control instead of going into the comment, so the keyboard can
    // leave the memo.
    MTaskComment_->setTabChangesFocus(true);
    ui::SetHelpContext(MTaskComment_, hc::MTaskComment);
    LTaskComment_ =
        makeLabel(tab, tr("The comment to a backup copying under the schedule"), MTaskComment_);
    LTaskComment_->setObjectName(QStringLiteral("LTaskComment"));
    LTaskComment_->setWordWrap(true);

    auto* grid = new QGridLayout(tab);
    grid->addWidget(CBTask_, 0, 0, 1, 3);
    grid->addWidget(TaskBox_, 1, 0, 1, 2);
    grid->addWidget(BTaskExtended_, 1, 2);
    grid->addWidget(PTaskStatus_, 2, 0, 1, 3);
    grid->addWidget(LSProfile_, 3, 0);
    grid->addWidget(TaskProfilesBox_, 3, 1, 1, 2);
    grid->addWidget(LTaskComment_, 4, 0, 1, 3);
    grid->addWidget(MTaskComment_, 5, 0, 1, 3);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(5, 1);

    // Toggled, not clicked: the space bar, a mnemonic and a screen reader's
    // toggle action switch the task as a click does. The dialog's own
    // changes of the box block this signal.
    connect(CBTask_, &QCheckBox::toggled, this, [this] { CBTaskClick(); });
    connect(TaskBox_, &QComboBox::activated, this, [this] { TaskBoxChange(); });
    connect(BTaskExtended_, &QPushButton::clicked, this, [this] { BTaskExtendedClick(); });
    // The list's selection is set first, because TaskProfilesBoxChange takes the profile from the
    // list and not from the combo box.
    connect(TaskProfilesBox_, &QComboBox::activated, this, [this](int i) {
        settings_.TaskProfilesBox.SetItemIndex(i);
        MoveSelectedToTop(settings_.TaskProfilesBox);
        TaskProfilesBoxChange();
    });
    // Watched for the loss of focus, which is when the comment is stored.
    MTaskComment_->installEventFilter(this);
    return tab;
}

// The dialog object can be shown more than once, so it is filled again before each run and drops
// what a cancelled run left in the controls.
bool TSetup::ShowSettings(const QString& tab) {
    FillSettingsDialog();
    ShowTab(tab);
    return exec() == QDialog::Accepted;
}

// Only "Archivers" leads to another tab; any other name, an empty one included, opens the general
// tab.
void TSetup::ShowTab(const QString& tab) {
    PCProperties_->setCurrentWidget(tab == QStringLiteral("Archivers") ? TSArchivers_ : TSGeneral_);
}

// Loads the controls and notes the state that reject() returns to: both folder texts and the task
// switch. An edit left from an earlier run is forgotten first.
void TSetup::FillSettingsDialog() {
    filling_ = true;
    editedRow_ = -1;
    editEnded_ = false;
    archiverModel_.Assign(values_.Archivers);

    ShowHistoryList(FolderCopyBox_, settings_.FolderCopyBox);
    // When the history has no current text, the folder in the process values is offered instead.
    // It is then also the text that reject() puts back.
    openedFolder_ = settings_.FolderCopyBox.Text();
    if (openedFolder_.isEmpty())
        openedFolder_ = values_.CopiesFolder;
    FolderCopyBox_->setEditText(openedFolder_);
    openedCab_ = settings_.CabFolderBox.Text();
    ShowHistoryList(CabFolderBox_, settings_.CabFolderBox);

    // marks[i] belongs to options_[i], so the order here must agree with the option numbers.
    const bool marks[optCount] = {settings_.QDelProfile, settings_.QOtherFolder,
                                  settings_.NoNulFiles};
    for (int i = 0; i < optCount; ++i)
        CTVSetup_->SetNodeChecked(options_[i], marks[i] ? 1 : 0);

    selectCurrentArchiver();
    blackListModel_.Assign(values_.BlackList);

    ShowHistoryList(TaskProfilesBox_, settings_.TaskProfilesBox);
    // The task is looked up first, since the page is then refreshed from what the scheduler object
    // knows. The page is made anew in between, so nothing of an earlier run stays in it.
    schedule_.FindOwnTask(false);
    page_ = TSchedulePage();
    schedule_.RefreshSchedulePage(page_);
    showSchedulePage();
    // showTaskSwitch sets the box without a signal, so the handler is called directly to apply the
    // switch and to enable or disable the other controls.
    CBTaskClick();
    // Read after CBTaskClick, which may itself change the box, so that reject() goes back to the
    // state the user first saw.
    openedTask_ = CBTask_->isChecked();
    filling_ = false;
}

// The signal is blocked because CBTaskClick calls this itself: showing a switch that was corrected
// would otherwise run the handler again.
void TSetup::showTaskSwitch(bool on) {
    const QSignalBlocker quiet(CBTask_);
    CBTask_->setChecked(on);
}

void TSetup::showStatus(const QString& text) {
    // The label is found by its name; a screen reader hears the status as
    // its description.
    LTaskStatus_->setText(text);
    LTaskStatus_->setAccessibleDescription(text);
}

void TSetup::showSchedulePage() {
    CBTask_->setEnabled(page_.CBTaskEnabled);
    showTaskSwitch(page_.CBTask);
    TaskBox_->setCurrentIndex(page_.TaskBox);
    showStatus(schedule_.SchedulerAvailable
                   ? page_.LTaskStatus
                   : tr("Backups cannot be scheduled: this computer has no task "
                        "scheduler (the program \"crontab\" was not found)."));
    // The memo is given plain LF line ends, while the task keeps CR LF; commentText() makes the
    // opposite change when the comment is stored.
    MTaskComment_->setPlainText(
        QString(page_.MTaskComment).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

void TSetup::enableSchedule() {
    const bool on = CBTask_->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{TaskBox_, LTaskComment_, MTaskComment_,
                                                      LSProfile_, TaskProfilesBox_})
        w->setEnabled(on);
    // Without a scheduler the status explains why nothing can be scheduled, so it stays enabled
    // even with the box unchecked. The advanced button is the opposite case: it needs both the
    // check mark and a scheduler.
    LTaskStatus_->setEnabled(on || !schedule_.SchedulerAvailable);
    BTaskExtended_->setEnabled(on && schedule_.SchedulerAvailable);
}

// Called by BSCloseClick after its checks have passed; nothing is checked again here.
void TSetup::ApplySettingsDialog() {
    values_.Archivers = archivers_;
    const QString folder = settings_.FolderCopyBox.Text();
    if (folder != values_.CopiesFolder)
        values_.CopiesFolder = folder;
    settings_.QDelProfile = TCheckTreeView::NodeCheckState(options_[optAskDeleteProfile]) == 1;
    settings_.QOtherFolder = TCheckTreeView::NodeCheckState(options_[optAskOtherFolder]) == 1;
    settings_.NoNulFiles = TCheckTreeView::NodeCheckState(options_[optNoEmptyFiles]) == 1;
    // Null when there is no current archiver; the stored name is then emptied.
    const TArchiverParameter* current = archivers_.CurrentEntry();
    settings_.Backup.ArchiverName = current ? current->Type : QString();
    // Works on the settings and the values together, so the new archiver list and the chosen name
    // have to be in them before the call.
    SelectArchiver(settings_, values_);
    values_.BlackList = blackList_;
    // A box that is checked but disabled does not start the scheduler.
    if (CBTask_->isEnabled() && CBTask_->isChecked())
        schedule_.StartScheduler();
}

// The tab is changed before the message, so the user sees the control in question behind it and
// the control can take the focus afterwards.
void TSetup::fail(const QString& message, QWidget* tab, QWidget* control) {
    PCProperties_->setCurrentWidget(tab);
    ui::ShowError(message, this);
    control->setFocus();
}

// Checks the folder of copies, the distribution folder and the schedule in this order. The first
// failure shows its tab and message and answers false with the dialog still open;
// ApplySettingsDialog runs only when everything has passed.
bool TSetup::BSCloseClick() {
    // A name still being typed has to reach blackList_ before the list is handed over.
    editData_->EndEdit();
    QString message;
    const QString typed = TrimSpaces(FolderCopyBox_->currentText());
    QString folder = TypedFolder(typed, &message);
    // An empty result has two causes: nothing was typed, or the text cannot be used. Only the
    // second is reported here, and the typed text tells them apart.
    if (folder.isEmpty() && !typed.isEmpty()) {
        fail(message, TSGeneral_, FolderCopyBox_);
        return false;
    }
    // A bare drive such as "C:" has two characters and becomes "C:\". Without the backslash
    // Windows means the current folder of that drive and not its root.
    if (folder.size() == 2 && folder[0].isLetter() && folder[1] == u':')
        folder += u'\\';
    FolderCopyBox_->setEditText(folder);
    if (!CheckFolder(folder, true, &message)) {
        fail(message, TSGeneral_, FolderCopyBox_);
        return false;
    }
    const std::optional<QString> host = host::HostPath(folder);
    // isDir() is false for a missing path and for a file alike, so both are refused, as is a name
    // that has no path on this computer.
    if (!host || !QFileInfo(*host).isDir()) {
        fail(tr("Incorrect name of a folder of backup copies."), TSGeneral_, FolderCopyBox_);
        return false;
    }
    const QString typedCab = TrimSpaces(CabFolderBox_->currentText());
    const QString cab = TypedFolder(typedCab, &message);
    // The distribution folder may be left empty: an empty box passes here and skips the test on
    // the disk below.
    if (cab.isEmpty() && !typedCab.isEmpty()) {
        fail(message, TSGeneral_, CabFolderBox_);
        return false;
    }
    CabFolderBox_->setEditText(cab);
    if (!cab.isEmpty()) {
        const std::optional<QString> cabHost = host::HostPath(cab);
        if (!cabHost || !QFileInfo(*cabHost).isDir()) {
            fail(tr("Incorrect name of a folder with the distribution Windows."), TSGeneral_,
                 CabFolderBox_);
            return false;
        }
    }
    // With the task switched off or no scheduler present there is nothing to check, so the
    // schedule cannot keep the dialog from closing.
    if (schedule_.SchedulerAvailable && CBTask_->isChecked()) {
        page_.CBTask = true;
        page_.TaskBox = TaskBox_->currentIndex();
        page_.MTaskComment = commentText();
        const TScheduleCheck check = schedule_.CheckBeforeClose(page_, settings_.TaskProfilesBox);
        if (!check.Passed) {
            // The switch is shown as the check left it in the page, and the other controls are
            // enabled to match, before the message appears.
            showTaskSwitch(page_.CBTask);
            enableSchedule();
            // The cast gives the inner choice a common type: pointers to a combo box and to a
            // check box do not convert into each other.
            QWidget* control = check.Focus == TScheduleCheck::TaskBox ? TaskBox_
                               : check.Focus == TScheduleCheck::TaskProfilesBox
                                   ? static_cast<QWidget*>(TaskProfilesBox_)
                                   : CBTask_;
            fail(check.Message, TSSheduler_, control);
            return false;
        }
    }
    // The folders are confirmed: they go to the top of their histories.
    AddToHistory(settings_.FolderCopyBox, RemoveSlash(folder));
    MoveSelectedToTop(settings_.FolderCopyBox);
    if (!cab.isEmpty()) {
        AddToHistory(settings_.CabFolderBox, RemoveSlash(cab));
        MoveSelectedToTop(settings_.CabFolderBox);
    } else {
        // With no folder given, the list's current text is emptied instead of an entry being
        // added.
        settings_.CabFolderBox.SetText(QString());
    }
    ApplySettingsDialog();
    accept();
    return true;
}

void TSetup::BSCancelClick() {
    reject();
}

// Cancel, Esc and the title bar's close button all arrive here, because QDialog sends the last two
// through reject() as well. What must be undone therefore stands here and not in BSCancelClick.
void TSetup::reject() {
    editData_->EndEdit();
    // The switch was written to the task as it was clicked: it goes back.
    showTaskSwitch(openedTask_);
    // Setting the box was silent, so the handler is called to carry the earlier state to the task
    // too.
    CBTaskClick();
    // Typing went into the lists' texts: they go back.
    settings_.FolderCopyBox.SetText(openedFolder_);
    FolderCopyBox_->setEditText(openedFolder_);
    settings_.CabFolderBox.SetText(openedCab_);
    QDialog::reject();
}

void TSetup::keyPressEvent(QKeyEvent* event) {
    // Enter in a blacklist name ends the edit; it does not close the dialog.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && editData_->Editing()) {
        editData_->EndEdit();
        // The editor that had the focus is closing, so the list takes it and the arrow keys go on
        // working there.
        BlackListView_->setFocus();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// An empty answer means that no folder was picked; the history then stays as it is.
void TSetup::BFBrowseClick() {
    const QString folder =
        ui::PickFolder(this, tr("Folder of backup copies:"), FolderCopyBox_->currentText());
    if (folder.isEmpty())
        return;
    AddToHistory(settings_.FolderCopyBox, folder);
}

void TSetup::BDBrowseClick() {
    const QString folder =
        ui::PickFolder(this, tr("Folder with distribution Windows:"), CabFolderBox_->currentText());
    if (folder.isEmpty())
        return;
    AddToHistory(settings_.CabFolderBox, folder);
}

// --- Archivers ---

void TSetup::selectCurrentArchiver() {
    // An empty list has no current entry to turn into an index, so only the selection is removed.
    if (archivers_.IsEmpty()) {
        LBArchivers_->clearSelection();
        return;
    }
    const QModelIndex index = archiverModel_.index(archivers_.Current());
    LBArchivers_->setCurrentIndex(index);
    LBArchivers_->scrollTo(index);
}

// Start() must have filled the editor before this is called. The fields are stored only when the
// run was confirmed and the editor reports them accepted; a new archiver with an empty type is
// dropped without a message.
bool TSetup::editArchiver(bool isNew) {
    if (!RunEditor(*editor_) || !editor_->Accepted())
        return false;
    const TArchiverEditor fields = editor_->Editor();
    if (isNew && fields.EAType.isEmpty())
        return false;
    archiverModel_.Store(fields, isNew);
    selectCurrentArchiver();
    return true;
}

void TSetup::BAddClick() {
    // Asked before the editor opens, so that nobody fills in an archiver the list has no room for.
    if (!archivers_.CanAdd()) {
        ui::ShowError(tr("No more than %1 archivers can be given.").arg(kMaxArchivers), this);
        return;
    }
    editor_->Start(TArchiverEditor(), archivers_, true);
    editArchiver(true);
}

void TSetup::BPropClick() {
    const QModelIndexList selected = LBArchivers_->selectionModel()->selectedIndexes();
    if (archivers_.IsEmpty() || selected.isEmpty())
        return;
    // The row is made current first: the editor is filled from the current entry, and Store() gets
    // no row when it takes the changed fields back.
    archiverModel_.SetCurrentRow(selected.front().row());
    editor_->Start(TArchiverEditor::Of(archivers_.At(archivers_.Current())), archivers_, false);
    editArchiver(false);
}

void TSetup::BDelClick() {
    const QModelIndexList selected = LBArchivers_->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return;
    archiverModel_.Delete(selected.front().row());
    // The rows have shifted, so the selection is set again from the entry that is current now.
    selectCurrentArchiver();
}

void TSetup::BAClearClick() {
    archiverModel_.Clear();
}

void TSetup::BADefaultClick() {
    archiverModel_.SetDefaults(values_.PFilesDir);
    selectCurrentArchiver();
}

// --- Blacklist ---

void TSetup::BBLAddClick() {
    // An edit in progress is finished first; otherwise its row number would be overwritten below
    // while its editor was still open.
    editData_->EndEdit();
    const int row = blackListModel_.Add();
    // A negative row means that no entry was added.
    if (row < 0) {
        ui::ShowError(tr("The blacklist cannot hold more than %1 entries.").arg(kMaxBlackList),
                      this);
        return;
    }
    const QModelIndex name = blackListModel_.index(row, TBlackListModel::NameColumn);
    BlackListView_->setCurrentIndex(name);
    // Noted before edit() opens the editor, so that endBlackListEdit finds the row whenever the
    // editor closes. Clearing editEnded_ forgets an earlier edit, which would otherwise make a
    // later click on "Delete" do nothing.
    editedRow_ = row;
    editEnded_ = false;
    BlackListView_->setFocus();
    BlackListView_->edit(name);
}

void TSetup::BBLRenameClick() {
    const QModelIndex current = BlackListView_->currentIndex();
    // editedRow_ is 0 or more while a name is being edited, and a second edit is not started over
    // it.
    if (!current.isValid() || editedRow_ >= 0)
        return;
    // The current cell may lie in one of the mark columns; the editor opens in the name column of
    // the same row.
    const QModelIndex name = blackListModel_.index(current.row(), TBlackListModel::NameColumn);
    editedRow_ = current.row();
    editEnded_ = false;
    BlackListView_->setFocus();
    BlackListView_->edit(name);
}

// Finishes an edit exactly once. The row is taken out of editedRow_ before the model is told, so a
// further closeEditor for the same edit finds -1 and returns. editEnded_ keeps the fact for
// BBLDelClick.
void TSetup::endBlackListEdit() {
    if (editedRow_ < 0)
        return;
    const int row = editedRow_;
    editedRow_ = -1;
    editEnded_ = true;
    blackListModel_.EndEdit(row);
}

void TSetup::BBLDelClick() {
    // A click on "Delete" that ends an edit only ends it.
    editData_->EndEdit();
    // The editor may have closed already when the button took the focus, and EndEdit() then does
    // nothing; editEnded_ still shows that an edit was ended. It is cleared here, so the next
    // click deletes.
    const bool onlyEnds = editEnded_;
    editEnded_ = false;
    if (onlyEnds)
        return;
    const QModelIndexList selected = BlackListView_->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    blackListModel_.removeRows(selected.front().row(), 1);
}

void TSetup::BBLClearClick() {
    // Ended before the list is emptied, while the edited row still exists.
    editData_->EndEdit();
    blackListModel_.Clear();
}

void TSetup::BBLDefaultClick() {
    // The same holds here: the edited name belongs to a row that the default list replaces.
    editData_->EndEdit();
    blackListModel_.SetDefaults();
}

void TSetup::toggleSelectedMark(std::uint8_t mark) {
    const QModelIndex current = BlackListView_->currentIndex();
    if (current.isValid())
        blackListModel_.ToggleMark(current.row(), mark);
}

// Answering true keeps a key from the list itself. All other events go on to QDialog, including
// the memo's loss of focus, which the memo still has to handle after its comment was stored.
bool TSetup::eventFilter(QObject* watched, QEvent* event) {
    if (watched == BlackListView_) {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_F2) {
                BBLRenameClick();
                return true;
            }
        } else if (event->type() == QEvent::KeyRelease) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Handled on release, because the labels' mnemonics use the press to focus the list.
            // Alt must be the only modifier and still be held, so Ctrl+Alt+W does not count, nor
            // does letting go of Alt before the letter.
            if (key->modifiers() == Qt::AltModifier && key->key() == Qt::Key_W) {
                toggleSelectedMark(kBlackListWindows);
                return true;
            }
            if (key->modifiers() == Qt::AltModifier && key->key() == Qt::Key_P) {
                toggleSelectedMark(kBlackListPFiles);
                return true;
            }
        }
    } else if (watched == MTaskComment_ && event->type() == QEvent::FocusOut) {
        MTaskCommentExit();
    }
    return QDialog::eventFilter(watched, event);
}

// --- Schedule ---

void TSetup::CBTaskClick() {
    // The switch makes a round trip: the box goes into the page, the scheduler applies it and may
    // leave another value there, and the box then shows the page's value.
    page_.CBTask = CBTask_->isChecked();
    schedule_.ApplyTaskSwitch(page_);
    showTaskSwitch(page_.CBTask);
    enableSchedule();
}

// Takes the outcome of ApplyInterval or ApplyTrigger. On success the controls follow the page; on
// failure they stay as they are and a message appears, unless there is no scheduler, which the
// status text already says.
void TSetup::takeInterval(bool taken) {
    if (taken) {
        page_.CBTask = CBTask_->isChecked();
        showStatus(page_.LTaskStatus);
        // A trigger from the advanced editor may belong to another interval, so the box follows
        // the page. Setting the index does not emit activated, so TaskBoxChange does not run
        // again.
        TaskBox_->setCurrentIndex(page_.TaskBox);
    } else if (schedule_.SchedulerAvailable) {
        // The user's crontab could not be read or written: the backup would
        // silently not run.
        ui::ShowError(tr("The task scheduler did not take the interval: the crontab "
                         "could not be read or written."),
                      this);
    }
}

void TSetup::TaskBoxChange() {
    if (TaskBox_->currentIndex() < 0)
        return;
    page_.TaskBox = TaskBox_->currentIndex();
    takeInterval(schedule_.ApplyInterval(page_));
}

void TSetup::BTaskExtendedClick() {
    if (!schedule_.SchedulerAvailable)
        return;
    // The current trigger is worked out from the page, so the interval shown in the box is put
    // there first.
    page_.TaskBox = TaskBox_->currentIndex();
    taskEdit_->Start(schedule_.CurrentTrigger(page_), QDate::currentDate());
    // A cancelled editor leaves the schedule unchanged.
    if (!RunTaskEdit(*taskEdit_))
        return;
    takeInterval(schedule_.ApplyTrigger(page_, taskEdit_->Trigger()));
}

QString TSetup::commentText() const {
    // The memo's lines joined by CR LF, as the task keeps its comment.
    return MTaskComment_->toPlainText().replace(u'\n', QStringLiteral("\r\n"));
}

// Runs when the memo loses the focus, so the comment is stored once per visit and not with each
// key. BSCloseClick reads the text again for its own check.
void TSetup::MTaskCommentExit() {
    if (!schedule_.SchedulerAvailable)
        return;
    schedule_.ApplyComment(commentText());
}

void TSetup::TaskProfilesBoxChange() {
    // A negative index means that no profile is chosen, and the task keeps the one it has.
    if (settings_.TaskProfilesBox.ItemIndex() < 0)
        return;
    schedule_.ApplyProfile(settings_.TaskProfilesBox.Selected());
}
