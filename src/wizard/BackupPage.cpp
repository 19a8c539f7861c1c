/*
 * Builds the backup page with its three tabs and its profile menu, and keeps the controls and
 * settings_.Backup in step. Changes by the user go through handlers into the settings, and most of
 * them also drop the current profile. ShowSettings goes the other way and holds loading_ up
 * meanwhile, so that the same handlers do not take its changes for the user's. The marks of the
 * folder trees live in the trees until CollectSelection copies them into the settings. CheckPage
 * does that before it builds and checks the backup request. FillArchivers has to run before
 * ShowSettings, which looks the archiver up in the filled box.
 */
#include "wizard/BackupPage.h"

#include "controls/FolderTreeView.h"
#include "controls/HistoryBox.h"
#include "engine/FileUtils.h"
#include "formats/IniBath.h"
#include "jobs/Jobs.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "settings/Profiles.h"
#include "settings/Routines.h"
#include "ui/FileDialogs.h"
#include "ui/Help.h"
#include "ui/HelpContexts.h"
#include "ui/Mnemonics.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFocusEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

const QString kLineBreak = QStringLiteral("\n\r");

// Shared by the size check in BPBCommentClick and the load in loadComment, so that both report the
// limit in the same words.
QString tooLargeMessage() {
    return QStringLiteral("The text too large.") + kLineBreak +
           QStringLiteral("The size of the comment can not exceed 16Kb.");
}

// The caption of a menu item that shows a name as it is ("&" is no
// mnemonic).
QString menuCaption(const QString& name) {
    // A profile "R&D" becomes "R&&D", which the menu draws as "R&D". The changed caption is no
    // longer the name, so the name itself is kept in the item's data.
    QString caption = name;
    return caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// The profile menu: "Add", "Edit", a separator, "Default", then one item per
// profile. The check mark is on "Default" or on one profile.
constexpr qsizetype kFirstCheckedItem = 3; // "Default"
// The constructor adds "Add" (0), "Edit" (1), the separator (2) and "Default" (3), and actions()
// counts the separator too. An item added there before the profiles moves both indexes.
constexpr qsizetype kFirstProfileItem = 4;

} // namespace

TPackPage::TPackPage(TWizardSettings& settings, vdl::ProcessValues& values, TPackPageHooks hooks,
                     QWidget* parent)
    : QWidget(parent), settings_(settings), values_(values), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("PPack"));

    PCPack = new QTabWidget(this);
    PCPack->setObjectName(QStringLiteral("PCPack"));
    PCPack->setDocumentMode(true);
    PCPack->addTab(buildGeneral(), tr("&General"));
    PCPack->addTab(buildFiles(), tr("&Files"));
    PCPack->addTab(buildComment(), tr("Co&mment"));
    // Connected after the tabs are added, because adding the first tab already emits
    // currentChanged.
    connect(PCPack, &QTabWidget::currentChanged, this, [this](int tab) {
        // The "Files" tab shows the trees at the folders the boxes select.
        if (tab == Files)
            ApplyTreeRoots();
    });

    // "Profiles..." stands on the tab row at the right and opens the
    // profile menu below itself.
    BProfile = new QPushButton(tr("Pr&ofiles..."), this);
    BProfile->setObjectName(QStringLiteral("BProfile"));
    BProfile->setAccessibleName(tr("Profiles..."));
    // In a dialog an auto-default button can take the Return key, which the edit boxes of this
    // page use to confirm their text. The other buttons of the page switch it off as well.
    BProfile->setAutoDefault(false);
    PCPack->setCornerWidget(BProfile, Qt::TopRightCorner);
    connect(BProfile, &QPushButton::clicked, this, &TPackPage::BProfileClick);

    MProfiles = new QMenu(this);
    MProfiles->setObjectName(QStringLiteral("MProfiles"));
    QAction* add = MProfiles->addAction(tr("Add"));
    add->setObjectName(QStringLiteral("IPAdd"));
    connect(add, &QAction::triggered, this, &TPackPage::IPAddClick);
    QAction* edit = MProfiles->addAction(tr("Edit"));
    edit->setObjectName(QStringLiteral("IPDelete"));
    connect(edit, &QAction::triggered, this, [this] {
        if (!hooks_.EditProfiles)
            return;
        hooks_.EditProfiles(settings_.CurrentProfile);
        // The dialog keeps CurrentProfile on the renamed profile and empties
        // it for a deleted one; the menu follows it by name.
        RebuildProfileMenu();
    });
    MProfiles->addSeparator();
    IDefault = MProfiles->addAction(tr("Default"));
    IDefault->setObjectName(QStringLiteral("IDefault"));
    IDefault->setCheckable(true);
    // The signal is triggered and not toggled: triggered comes from a choice in the menu, so the
    // setChecked calls that move the check mark do not reset the page or load a profile.
    connect(IDefault, &QAction::triggered, this, &TPackPage::IDefaultClick);

    // The page's title, as the other pages have theirs.
    auto* title = new QLabel(tr("Making of backup copy"), this);
    title->setObjectName(QStringLiteral("PPackTitle"));
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.2);
    title->setFont(font);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(PCPack, 1);
}

// Makes a check box tied to one bool of the backup settings. The field is a pointer to member,
// applied to settings_.Backup at the moment of the change. `name` becomes the object name, by
// which ShowSettings finds the box again, and `effect` tells whether a change drops the current
// profile.
QCheckBox* TPackPage::checkBox(const char* name, const QString& caption, int helpContext,
                               bool TBackupPage::*field, QWidget* parent, TProfileEffect effect) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setAccessibleName(ui::WithoutMnemonic(caption));
    ui::SetHelpContext(box, helpContext);
    // A change by the user, the keyboard or an assistive technology goes
    // into the settings; showing the settings runs no handler.
    connect(box, &QCheckBox::toggled, this, [this, field, effect](bool checked) {
        if (loading_)
            return;
        settings_.Backup.*field = checked;
        if (effect == TProfileEffect::Forgets)
            ForgetCurrentProfile();
        // Needed for both effects, since some boxes switch other controls on and off, as
        // CBPAddDate does with CBPUseDate.
        applyDependencies();
    });
    return box;
}

QComboBox* TPackPage::historyBox(const char* name, THistoryList& list, int helpContext,
                                 QWidget* parent, bool editable) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setEditable(editable);
    BindHistoryBox(box, list);
    // The width follows these 12 characters and not the longest entry, so a long path in the
    // history cannot widen the page.
    box->setMinimumContentsLength(12);
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    ui::SetHelpContext(box, helpContext);
    // An entry is chosen by "activated"; leaving the box confirms its text.
    if (editable)
        box->installEventFilter(this);
    return box;
}

QWidget* TPackPage::buildGeneral() {
    auto* tab = new QWidget;
    tab->setObjectName(QStringLiteral("TSPGeneral"));
    TBackupPage& page = settings_.Backup;

    PCopyNameBox = historyBox("PCopyNameBox", page.PCopyNameBox, hc::PCopyNameBox, tab, true);
    auto* nameLabel = new QLabel(tr("&Copy name:"), tab);
    nameLabel->setBuddy(PCopyNameBox);
    PCopyNameBox->setAccessibleName(tr("Copy name:"));
    connect(PCopyNameBox, &QComboBox::activated, this, [this](int index) {
        ForgetCurrentProfile();
        // The index counts in the order the box shows now, so it is stored before the entry moves
        // to the top and the order changes.
        settings_.Backup.PCopyNameBox.SetItemIndex(index);
        MoveSelectedToTop(settings_.Backup.PCopyNameBox);
    });
    connect(PCopyNameBox->lineEdit(), &QLineEdit::returnPressed, this,
            &TPackPage::PCopyNameBoxExit);

    PArchiversBox = new QComboBox(tab);
    PArchiversBox->setObjectName(QStringLiteral("PArchiversBox"));
    PArchiversBox->setAccessibleName(tr("Archive type:"));
    ui::SetHelpContext(PArchiversBox, hc::PArchiversBox);
    auto* archiverLabel = new QLabel(tr("&Archive type:"), tab);
    archiverLabel->setBuddy(PArchiversBox);
    connect(PArchiversBox, &QComboBox::activated, this, [this](int) {
        ForgetCurrentProfile();
        // The name is written first because SelectArchiver is handed the settings and not the
        // chosen name.
        settings_.Backup.ArchiverName = PArchiversBox->currentText();
        SelectArchiver(settings_, values_);
    });
    auto* options = new QPushButton(tr("S&ettings..."), tab);
    options->setObjectName(QStringLiteral("BPOptions"));
    options->setAccessibleName(tr("Settings..."));
    options->setAutoDefault(false);
    ui::SetHelpContext(options, hc::BPOptions);
    connect(options, &QPushButton::clicked, this, [this] {
        if (hooks_.OpenSettings)
            hooks_.OpenSettings(QStringLiteral("Archivers"));
    });

    QCheckBox* createProfile =
        checkBox("CBPCreateProfile", tr("Create profile for e&xpress backup copying"),
                 hc::CBPCreateProfile, &TBackupPage::CBPCreateProfile, tab);

    auto* group = new QGroupBox(tr(" Parameters "), tab);
    group->setObjectName(QStringLiteral("GBPParameters"));
    CBPBaseCopy = checkBox("CBPBaseCopy", tr("Do not copy files if they exist in pre&vious copy"),
                           hc::CBPBaseCopy, &TBackupPage::CBPBaseCopy, group);
    // Not editable: a previous copy is chosen from the list and not typed. The box therefore gets
    // no event filter and needs no handler for leaving it.
    PBaseCopyBox = historyBox("PBaseCopyBox", page.PBaseCopyBox, hc::PBaseCopyBox, group, false);
    PBaseCopyBox->setAccessibleName(tr("Previous copy"));
    connect(PBaseCopyBox, &QComboBox::activated, this, [this](int index) {
        ForgetCurrentProfile();
        settings_.Backup.PBaseCopyBox.SetItemIndex(index);
        MoveSelectedToTop(settings_.Backup.PBaseCopyBox);
    });
    QCheckBox* useCab =
        checkBox("CBPUseCab", tr("Do not copy files if they exist in &distribution Windows"),
                 hc::CBPUseCab, &TBackupPage::CBPUseCab, group);
    QCheckBox* blackList =
        // The blacklist option does not make the page differ from a profile.
        checkBox("CBPUseBlackList", tr("Do not copy folders and files of &Blacklist"),
                 hc::CBPUseBlackList, &TBackupPage::CBPUseBlackList, group, TProfileEffect::Keeps);
    QCheckBox* crc = checkBox("CBPUseCRC32", tr("CRC&32 checksum calculation"), hc::CBPUseCRC32,
                              &TBackupPage::CBPUseCRC32, group);
    CBPAddDate = checkBox("CBPAddDate", tr("Adding the date to the backup cop&y name"),
                          hc::CBPAddDate, &TBackupPage::CBPAddDate, group);
    CBPUseDate = checkBox("CBPUseDate", tr("&Use only date as the backup copy name"),
                          hc::CBPUseDate, &TBackupPage::CBPUseDate, group);

    auto* groupLayout = new QGridLayout(group);
    groupLayout->addWidget(CBPBaseCopy, 0, 0, 1, 2);
    groupLayout->addWidget(PBaseCopyBox, 1, 1);
    groupLayout->addWidget(useCab, 2, 0, 1, 2);
    groupLayout->addWidget(blackList, 3, 0, 1, 2);
    groupLayout->addWidget(crc, 4, 0, 1, 2);
    groupLayout->addWidget(CBPAddDate, 5, 0, 1, 2);
    groupLayout->addWidget(CBPUseDate, 6, 1);
    // Column 0 serves as an indent of 16 pixels. The two controls placed in column 1 alone stand
    // under the check box above them, on which they depend.
    groupLayout->setColumnMinimumWidth(0, 16);
    groupLayout->setColumnStretch(1, 1);

    auto* top = new QGridLayout;
    top->addWidget(nameLabel, 0, 0);
    top->addWidget(PCopyNameBox, 0, 1, 1, 2);
    top->addWidget(archiverLabel, 1, 0);
    top->addWidget(PArchiversBox, 1, 1);
    top->addWidget(options, 1, 2);
    top->setColumnStretch(1, 1);

    auto* layout = new QVBoxLayout(tab);
    layout->addLayout(top);
    layout->addWidget(createProfile);
    layout->addWidget(group);
    layout->addStretch(1);

    // Each call links one pair, so the calls form a chain from the first control to the last. A
    // new control in the middle needs the pair around it split into two calls.
    QWidget::setTabOrder(PCopyNameBox, PArchiversBox);
    QWidget::setTabOrder(PArchiversBox, options);
    QWidget::setTabOrder(options, createProfile);
    QWidget::setTabOrder(createProfile, CBPBaseCopy);
    QWidget::setTabOrder(CBPBaseCopy, PBaseCopyBox);
    QWidget::setTabOrder(PBaseCopyBox, useCab);
    QWidget::setTabOrder(useCab, blackList);
    QWidget::setTabOrder(blackList, crc);
    QWidget::setTabOrder(crc, CBPAddDate);
    QWidget::setTabOrder(CBPAddDate, CBPUseDate);
    return tab;
}

QWidget* TPackPage::buildFiles() {
    auto* tab = new QWidget;
    tab->setObjectName(QStringLiteral("TSPFiles"));
    TBackupPage& page = settings_.Backup;
    auto* layout = new QHBoxLayout(tab);

    using THandler = void (TPackPage::*)();
    // Builds one column of the tab and fills `side` with its controls. The handlers capture `side`
    // by reference, so it has to live as long as the page: windows_ and pfiles_ are members, and a
    // local variable would not do.
    const auto column = [this, tab, layout](TFolderSide& side, const char* include,
                                            const QString& caption, bool TBackupPage::*field,
                                            const char* box, THistoryList& list, int boxContext,
                                            const char* browse, const char* tree, int treeContext,
                                            THandler boxExit, THandler browseClick) {
        side.list = &list;
        // The help contexts of a column are consecutive numbers: the check box has the one before
        // the box, the "Browse..." button the one after. Renumbering them has to keep that order.
        side.include = checkBox(include, caption, boxContext - 1, field, tab);
        side.box = historyBox(box, list, boxContext, tab, true);
        side.box->setAccessibleName(ui::WithoutMnemonic(caption));
        side.browse = new QPushButton(tr("Browse..."), tab);
        side.browse->setObjectName(QString::fromLatin1(browse));
        side.browse->setAccessibleName(ui::WithoutMnemonic(caption) + QLatin1Char(' ') +
                                       tr("Browse..."));
        side.browse->setAutoDefault(false);
        ui::SetHelpContext(side.browse, boxContext + 1);
        // The folder tree of the chosen folder, with its check marks; any
        // change of a mark makes the page differ from a profile.
        side.tree = new TFolderTreeView(tab);
        side.tree->setObjectName(QString::fromLatin1(tree));
        side.tree->setMinimumSize(200, 120);
        side.tree->setAccessibleName(ui::WithoutMnemonic(caption));
        ui::SetHelpContext(side.tree, treeContext);
        // When ShowSettings marks the trees, loading_ is up and ForgetCurrentProfile returns at
        // once, so showing a profile does not drop it.
        side.tree->OnCheck = [this](TCheckTreeView*, TTreeNode, bool) { ForgetCurrentProfile(); };

        connect(side.box, &QComboBox::activated, this, [this, &side](int index) {
            // folderBoxClick reads the folder from the list and not from the box, so the index has
            // to be in the list first.
            side.list->SetItemIndex(index);
            folderBoxClick(side);
        });
        connect(side.box->lineEdit(), &QLineEdit::returnPressed, this, boxExit);
        connect(side.browse, &QPushButton::clicked, this, browseClick);

        auto* row = new QHBoxLayout;
        row->addWidget(side.box, 1);
        row->addWidget(side.browse);
        auto* col = new QVBoxLayout;
        col->addWidget(side.include);
        col->addLayout(row);
        col->addWidget(side.tree, 1);
        layout->addLayout(col, 1);
    };
    // The pointer leads into the settings themselves, so what CollectSelection writes through it
    // is stored without another step.
    windows_.selection = &page.TVFPWindows;
    windows_.title = tr("Select a Windows folder for backup:");
    column(windows_, "CBPWindows", tr("&Windows folder:"), &TBackupPage::CBPWindows, "PWindowsBox",
           page.PWindowsBox, hc::PWindowsBox, "BPBWindows", "TVFPWindows", hc::TVFPWindows,
           &TPackPage::PWindowsBoxExit, &TPackPage::BPBWindowsClick);
    pfiles_.selection = &page.TVFPPFiles;
    pfiles_.title = tr("Select a Program Files folder for backup:");
    column(pfiles_, "CBPPFiles", tr("P&rogram Files folder:"), &TBackupPage::CBPPFiles,
           "PPFilesBox", page.PPFilesBox, hc::PPFilesBox, "BPBPFiles", "TVFPPFiles", hc::TVFPPFiles,
           &TPackPage::PPFilesBoxExit, &TPackPage::BPBPFilesClick);
    // One mnemonic each: Alt+B and Alt+E.
    windows_.browse->setText(tr("&Browse..."));
    pfiles_.browse->setText(tr("Brows&e..."));
    return tab;
}

QWidget* TPackPage::buildComment() {
    auto* tab = new QWidget;
    tab->setObjectName(QStringLiteral("TSPCommentary"));
    TBackupPage& page = settings_.Backup;

    PCommentBox = historyBox("PCommentBox", page.PCommentBox, hc::PCommentBox, tab, true);
    auto* fileLabel = new QLabel(tr("&Load comment from file:"), tab);
    fileLabel->setBuddy(PCommentBox);
    PCommentBox->setAccessibleName(tr("Load comment from file:"));
    connect(PCommentBox, &QComboBox::activated, this, [this](int index) {
        settings_.Backup.PCommentBox.SetItemIndex(index);
        PCommentBoxClick();
    });
    // Return in an empty box clears the comment. Merely leaving an empty box does not: eventFilter
    // skips it, so passing through with Tab keeps a typed comment.
    connect(PCommentBox->lineEdit(), &QLineEdit::returnPressed, this, [this] {
        if (settings_.Backup.PCommentBox.Text().isEmpty())
            BCClearClick();
        else
            PCommentBoxExit();
    });

    const auto button = [this, tab](const char* name, const QString& caption, int context) {
        auto* b = new QPushButton(caption, tab);
        b->setObjectName(QString::fromLatin1(name));
        b->setAccessibleName(ui::WithoutMnemonic(caption));
        b->setAutoDefault(false);
        ui::SetHelpContext(b, context);
        return b;
    };
    QPushButton* browse = button("BPBComment", tr("&Browse..."), hc::BPBComment);
    // Replaces the name made from the caption, because "Browse..." alone does not tell a screen
    // reader user what is looked for.
    browse->setAccessibleName(tr("Browse for a comment file"));
    QPushButton* clear = button("BCClear", tr("Cl&ear"), hc::BCClear);
    QPushButton* save = button("BCSave", tr("Sa&ve..."), hc::BCSave);
    connect(browse, &QPushButton::clicked, this, &TPackPage::BPBCommentClick);
    connect(clear, &QPushButton::clicked, this, &TPackPage::BCClearClick);
    connect(save, &QPushButton::clicked, this, &TPackPage::BCSaveClick);

    MPComment = new QPlainTextEdit(tab);
    MPComment->setObjectName(QStringLiteral("MPComment"));
    MPComment->setAccessibleName(tr("Edit/Add copy comment:"));
    MPComment->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MPComment->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Tab goes on to the next control, as everywhere else in the window.
    MPComment->setTabChangesFocus(true);
    ui::SetHelpContext(MPComment, hc::MPComment);
    auto* memoLabel = new QLabel(tr("Ed&it/Add copy comment:"), tab);
    memoLabel->setBuddy(MPComment);
    // Typing in the memo makes the comment a typed one.
    connect(MPComment, &QPlainTextEdit::textChanged, this, [this] {
        if (loading_)
            return;
        TBackupPage& backup = settings_.Backup;
        ForgetCurrentProfile();
        // The memo no longer matches the chosen file, so the box lets go of both its entry and its
        // text.
        backup.PCommentBox.SetItemIndex(-1);
        backup.PCommentBox.SetText(QString());
        backup.CommentTyped = true;
        const QString text = MPComment->toPlainText();
        // Splitting an empty string gives one empty line and not none, so an empty memo is stored
        // as an empty list. "a\nb" becomes the two lines "a" and "b".
        backup.MPComment = text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    });

    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(PCommentBox, 1);
    fileRow->addWidget(browse);
    fileRow->addWidget(clear);
    fileRow->addWidget(save);
    auto* layout = new QVBoxLayout(tab);
    layout->addWidget(fileLabel);
    layout->addLayout(fileRow);
    layout->addWidget(memoLabel);
    layout->addWidget(MPComment, 1);
    return tab;
}

// Sees the events of the editable boxes before the boxes do. The handlers run first, and the event
// is then passed on, so the box still handles its loss of focus.
bool TPackPage::eventFilter(QObject* watched, QEvent* event) {
    // Leaving an editable box confirms what was typed in it; a pop-up of
    // its own list is not leaving it.
    if (event->type() == QEvent::FocusOut && !loading_) {
        const auto* focus = static_cast<QFocusEvent*>(event);
        if (focus->reason() != Qt::PopupFocusReason) {
            if (watched == PCopyNameBox)
                PCopyNameBoxExit();
            else if (watched == windows_.box)
                PWindowsBoxExit();
            else if (watched == pfiles_.box)
                PPFilesBoxExit();
            else if (watched == PCommentBox && !settings_.Backup.PCommentBox.Text().isEmpty())
                PCommentBoxExit();
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Fills the archive box anew from values_.Archivers and shows the selected archiver. Signals are
// blocked meanwhile, so nobody sees the box empty or half filled.
void TPackPage::FillArchivers() {
    const QSignalBlocker blocker(PArchiversBox);
    PArchiversBox->clear();
    for (int i = 0; i < values_.Archivers.Count(); ++i)
        PArchiversBox->addItem(values_.Archivers.At(i).Type);
    SelectArchiver(settings_, values_);
    // The rows were added in the order of values_.Archivers, so its current index is also the row.
    // Without archivers the index is -1, which CheckPage reports.
    PArchiversBox->setCurrentIndex(PArchiversBox->count() > 0 ? values_.Archivers.Current() : -1);
}

// Brings the controls to the state of the settings. Call it after anything that replaces the
// settings as a whole, as ProfilesMenuChange and IDefaultClick do.
void TPackPage::ShowSettings() {
    // Setting a check box or the memo from code emits toggled and textChanged as well. Without the
    // flag the first changed box would empty CurrentProfile while its profile is being shown.
    loading_ = true;
    // Leaving out the distribution's files needs the system's catalogue: on
    // a system without one (NT, a Wine prefix) the option shows off, so that
    // Start does not ask for a layout file that cannot exist.
    const QString windowsFolder = settings_.Backup.PWindowsBox.Selected();
    // The folder chosen on the page counts, and the system's own only when none is chosen. The
    // option is changed in the settings too, not just on the page.
    if (settings_.Backup.CBPUseCab &&
        !HasLayoutFile(windowsFolder.isEmpty() ? values_.WinDir : windowsFolder))
        settings_.Backup.CBPUseCab = false;
    const TBackupPage& page = settings_.Backup;
    const auto setCheck = [this](const char* name, bool checked) {
        // The boxes are found by object name, so the names below have to match those given to
        // checkBox. A name that is not found is passed over without a message.
        if (auto* box = findChild<QCheckBox*>(QString::fromLatin1(name)))
            box->setChecked(checked);
    };
    setCheck("CBPCreateProfile", page.CBPCreateProfile);
    setCheck("CBPBaseCopy", page.CBPBaseCopy);
    setCheck("CBPUseCab", page.CBPUseCab);
    setCheck("CBPUseBlackList", page.CBPUseBlackList);
    setCheck("CBPUseCRC32", page.CBPUseCRC32);
    setCheck("CBPAddDate", page.CBPAddDate);
    setCheck("CBPUseDate", page.CBPUseDate);
    setCheck("CBPWindows", page.CBPWindows);
    setCheck("CBPPFiles", page.CBPPFiles);
    ShowHistoryList(PCopyNameBox, page.PCopyNameBox);
    ShowHistoryList(PBaseCopyBox, page.PBaseCopyBox);
    ShowHistoryList(windows_.box, page.PWindowsBox);
    ShowHistoryList(pfiles_.box, page.PPFilesBox);
    ShowHistoryList(PCommentBox, page.PCommentBox);
    // MatchFixedString compares the whole name without regard to case. A name that is not in the
    // list shows the first row, or no row when the list is empty.
    const int archiver = PArchiversBox->findText(page.ArchiverName, Qt::MatchFixedString);
    PArchiversBox->setCurrentIndex(archiver >= 0 ? archiver : (PArchiversBox->count() ? 0 : -1));
    // The folders the trees stand on are remembered, so that folderBoxClick can tell another
    // folder from the same one chosen again.
    windowsRoot_ = page.PWindowsBox.Selected();
    pfilesRoot_ = page.PPFilesBox.Selected();
    showTree(windows_, windowsRoot_);
    showTree(pfiles_, pfilesRoot_);
    showComment();
    applyDependencies();
    loading_ = false;
    // The check mark follows the profile the page reflects.
    if (!settings_.CurrentProfile.isEmpty())
        RebuildProfileMenu();
}

void TPackPage::showTree(TFolderSide& side, const QString& root) {
    // The tree shows the stored marks of its folder.
    side.tree->SetSelection(*side.selection);
    side.tree->SetRootFolder(root);
    // There is no root node when the folder is missing, and then nothing to mark.
    if (side.tree->RootNode())
        markTree(side, root);
}

// Sets the check marks of a tree that has a root. Stored marks are applied as they are. Without
// them the defaults for the folder are used, and where there are no defaults either, everything is
// checked.
void TPackPage::markTree(TFolderSide& side, const QString& root) {
    // A tree without stored marks shows what a run of it collects: all of
    // it, or a drive's usual folders.
    if (side.selection->empty()) {
        const TSelection defaults = DefaultTreeSelection(root);
        if (defaults.empty()) {
            side.tree->CheckAll(1);
            return;
        }
        // The defaults go to the tree only. The stored selection stays empty until
        // CollectSelection takes the marks over.
        side.tree->SetSelection(defaults);
    }
    side.tree->ApplySelection(side.tree->RootNode());
}

void TPackPage::showComment() {
    // ShowSettings calls this with the flag already up, so the old value is put back. Lowering it
    // here would let the handlers run during the rest of ShowSettings.
    const bool wasLoading = loading_;
    loading_ = true;
    MPComment->setPlainText(settings_.Backup.MPComment.join(QLatin1Char('\n')));
    loading_ = wasLoading;
}

// Enables each control by what the settings and the check boxes say now. It changes no values: a
// control that is greyed out keeps its state and shows it again when it is enabled.
void TPackPage::applyDependencies() {
    const TBackupPage& page = settings_.Backup;
    // Without a copy there is nothing to base a copy on.
    const bool copies = page.PBaseCopyBox.Count() > 0;
    CBPBaseCopy->setEnabled(copies);
    PBaseCopyBox->setEnabled(copies && page.CBPBaseCopy);
    // With CBPAddDate off, CBPUseDate is greyed out but may still be checked. That is why the test
    // for the name box asks for both.
    CBPUseDate->setEnabled(page.CBPAddDate);
    // The date alone names the copy: the name box has nothing to say.
    PCopyNameBox->setEnabled(!(page.CBPAddDate && page.CBPUseDate));
    for (TFolderSide* side : {&windows_, &pfiles_}) {
        const bool on = side->include->isChecked();
        side->box->setEnabled(on);
        side->browse->setEnabled(on);
        side->tree->setEnabled(on);
    }
}

void TPackPage::error(const QString& text) {
    if (hooks_.Error)
        hooks_.Error(text);
}

int TPackPage::currentTab() const {
    return PCPack->currentIndex();
}

// The value of TTab is used as the tab's index, so the enumeration has to follow the order in
// which the constructor adds the tabs.
void TPackPage::showTab(TTab tab) {
    PCPack->setCurrentIndex(tab);
}

// The tab comes first, because a control on a hidden tab cannot take the focus yet. Going to
// "Files" from another tab also runs ApplyTreeRoots through currentChanged.
void TPackPage::focusOn(TTab tab, QWidget* control) {
    showTab(tab);
    if (control)
        control->setFocus(Qt::OtherFocusReason);
}

QString TPackPage::FinalCopyName() const {
    // The leading "::" calls the free function; without it the name would mean this method, which
    // takes no arguments. The day is that of UTC and not of the local time zone.
    return ::FinalCopyName(settings_.Backup, values_.CopiesFolder,
                           QDateTime::currentDateTimeUtc().date());
}

// Tidies the typed values, collects the trees and checks the request built from them. The first
// problem is reported, its place is shown and the result is false, so the order of the checks
// decides what the user hears first. The tidied values stay in the settings even when a later
// check fails.
bool TPackPage::CheckPage() {
    TBackupPage& page = settings_.Backup;
    const QString name = TrimSpaces(page.PCopyNameBox.Text());
    if (name != page.PCopyNameBox.Text())
        page.PCopyNameBox.SetText(name);
    // The folders as the windows keep them: a typed host path becomes the
    // drive path it maps to.
    for (TFolderSide* side : {&windows_, &pfiles_}) {
        QString message;
        const QString typed = side->list->Text();
        const QString folder = TypedFolder(typed, &message);
        // An empty result for a text that is not empty means that the text names no usable folder,
        // and `message` tells why. An empty box passes here and is left to the checks below.
        if (folder.isEmpty() && !typed.isEmpty()) {
            error(message);
            focusOn(Files, side->box);
            return false;
        }
        if (folder != typed)
            side->list->SetText(folder);
    }
    // The request "Start" would run, checked as every backup is; each
    // problem is shown on the control of its field.
    CollectSelection();
    // The request is made from the settings, so the trimmed name, the mapped folders and the
    // collected marks have to be there before this call.
    const TBackupRequest request = PrepareBackup(settings_, values_);
    const TBackupProblem problem = BackupRequestProblem(request);
    if (problem.Field == TBackupField::CopiesFolder) {
        error(problem.Message);
        if (hooks_.OpenSettings)
            hooks_.OpenSettings(QStringLiteral("General"));
        return false;
    }
    // Stands between the problems of the request on purpose of order: a missing copies folder is
    // reported before a missing archiver, and a bad copy name after it.
    if (PArchiversBox->count() == 0 || PArchiversBox->currentIndex() < 0) {
        error(tr("Any archiver is not given.") + kLineBreak +
              tr("For continuation, necessary to add the archiver."));
        if (hooks_.OpenSettings)
            hooks_.OpenSettings(QStringLiteral("Archivers"));
        return false;
    }
    if (problem.Field == TBackupField::CopyName) {
        error(problem.Message);
        focusOn(General, PCopyNameBox);
        return false;
    }
    // A name the user typed is not taken; a dated one is made free.
    if (!page.CBPAddDate &&
        host::FileExists(AddSlash(values_.CopiesFolder) + name + QStringLiteral(".bcu"))) {
        error(tr("The copy with such name already exists."));
        focusOn(General, PCopyNameBox);
        return false;
    }
    switch (problem.Field) {
    case TBackupField::Trees:
        error(problem.Message);
        // This problem concerns the trees together, so the tab is shown without giving the focus
        // to one control.
        showTab(Files);
        return false;
    case TBackupField::WindowsFolder:
    case TBackupField::PFilesFolder:
        error(problem.Message);
        focusOn(Files, problem.Field == TBackupField::WindowsFolder ? windows_.box : pfiles_.box);
        return false;
    case TBackupField::None:
    // These two have returned above. They are listed because the switch has no default, which lets
    // the compiler warn when a new field is not handled.
    case TBackupField::CopiesFolder:
    case TBackupField::CopyName:
        break;
    }
    // A folder left out is checked too: the page and the profiles made from
    // it keep it.
    for (TFolderSide* side : {&windows_, &pfiles_}) {
        // The folder of a side in use belongs to the request and was checked with it, so only a
        // side left out goes through CheckFolder here.
        const bool used = side == &windows_ ? request.UseWindows : request.UsePFiles;
        QString message;
        if (!used && !CheckFolder(side->list->Text(), false, &message)) {
            error(message);
            focusOn(Files, side->box);
            return false;
        }
    }
    return true;
}

void TPackPage::ApplyTreeRoots() {
    for (TFolderSide* side : {&windows_, &pfiles_}) {
        QString& root = side == &windows_ ? windowsRoot_ : pfilesRoot_;
        // Text that was typed but not confirmed has no index. The tree then stays at its folder,
        // and the remembered root with it.
        if (side->list->ItemIndex() >= 0) {
            root = side->list->Selected();
            side->tree->SetRootFolder(root);
        }
    }
}

void TPackPage::CollectSelection() {
    for (TFolderSide* side : {&windows_, &pfiles_}) {
        // A tree without a root (its folder is missing) keeps the stored
        // lists as they are.
        if (side->tree->RootNode()) {
            side->tree->CollectSelection();
            *side->selection = side->tree->Selection();
        }
        // Runs for both sides, also for lists that were kept as stored, so the callers find both
        // prepared.
        side->selection->Prepare();
    }
}

// --- the copy name and the folders ---

void TPackPage::PCopyNameBoxExit() {
    ForgetCurrentProfile();
}

// The common end of choosing, typing and browsing for a folder. It takes the folder from the
// selected entry of the list, so the callers put it there first.
void TPackPage::folderBoxClick(TFolderSide& side) {
    ForgetCurrentProfile();
    MoveSelectedToTop(*side.list);
    if (side.list->ItemIndex() < 0)
        return;
    // Another folder starts its tree afresh; its own folder chosen again
    // keeps the marks the user made.
    QString& root = &side == &windows_ ? windowsRoot_ : pfilesRoot_;
    const QString folder = side.list->Selected();
    if (!host::SameText(RemoveSlash(folder), RemoveSlash(root))) {
        // The old marks belong to the old folder, so they are cleared in the settings and in the
        // tree before the new root is set. The empty selection is also what makes markTree choose
        // the defaults.
        side.selection->Clear();
        side.tree->ClearSelection();
        side.tree->SetRootFolder(folder);
        if (side.tree->RootNode())
            markTree(side, folder);
    }
    root = folder;
}

void TPackPage::folderBoxExit(TFolderSide& side) {
    // A host path typed or pasted shows as the drive path it maps to.
    const QString text = TypedFolder(side.list->Text());
    if (!text.isEmpty() && text != side.list->Text())
        side.list->SetText(text);
    // No message is asked for, so a folder that fails stays in the box quietly while the user
    // moves on. CheckPage reports it when the page is used.
    if (!CheckFolder(text, false))
        return;
    AddToHistory(*side.list, RemoveSlash(text));
    folderBoxClick(side);
}

void TPackPage::browseFolder(TFolderSide& side) {
    ui::FileDialogRequest request;
    request.kind = ui::FileDialogKind::Folder;
    request.caption = side.title;
    // The dialog is given the folder the tree stands on, which can differ from a text typed in the
    // box and not yet confirmed.
    request.dosPath = &side == &windows_ ? windowsRoot_ : pfilesRoot_;
    const std::optional<QString> picked = ui::FileDialogs().Run(request, this);
    if (!picked)
        return;
    AddToHistory(*side.list, RemoveSlash(*picked));
    folderBoxClick(side);
}

void TPackPage::PWindowsBoxExit() {
    folderBoxExit(windows_);
}

void TPackPage::PPFilesBoxExit() {
    folderBoxExit(pfiles_);
}

void TPackPage::BPBWindowsClick() {
    browseFolder(windows_);
}

void TPackPage::BPBPFilesClick() {
    browseFolder(pfiles_);
}

// --- the comment ---

void TPackPage::loadComment() {
    // Taken before ChooseCommentFile gets the settings, since the messages below need the name of
    // the file that was chosen.
    const QString file = settings_.Backup.PCommentBox.Selected();
    switch (ChooseCommentFile(settings_.Backup)) {
    case TCommentFile::Loaded:
        break;
    case TCommentFile::NotAFile:
        // With nothing chosen there is no file to miss, so no error is shown.
        if (!file.isEmpty())
            error(tr("The file does not exist."));
        break;
    case TCommentFile::TooLarge:
        error(tooLargeMessage());
        break;
    case TCommentFile::Unreadable:
        error(tr("Error of reading the file ") + file);
        break;
    }
    // Runs after a failure too, so the memo shows what the settings hold whatever the outcome.
    showComment();
}

void TPackPage::PCommentBoxClick() {
    ForgetCurrentProfile();
    loadComment();
}

void TPackPage::BPBCommentClick() {
    ui::FileDialogRequest request;
    request.kind = ui::FileDialogKind::OpenFile;
    request.filters = {tr("Text files (*.txt)")};
    const std::optional<QString> picked = ui::FileDialogs().Run(request, this);
    if (!picked)
        return;
    if (!host::FileExists(*picked)) {
        error(tr("The file does not exist."));
        return;
    }
    // A file of exactly MaxCommentFileSize still passes. Both checks come before AddToHistory, so
    // a refused file does not enter the history.
    if (host::GetFileSize(*picked) > MaxCommentFileSize) {
        error(tooLargeMessage());
        return;
    }
    AddToHistory(settings_.Backup.PCommentBox, *picked);
    PCommentBoxClick();
}

void TPackPage::PCommentBoxExit() {
    THistoryList& box = settings_.Backup.PCommentBox;
    const QString text = box.Text();
    // A text that names no file is left in the box without a message, and the comment stays as it
    // is.
    if (text.isEmpty() || !host::FileExists(text))
        return;
    AddToHistory(box, text);
    PCommentBoxClick();
}

void TPackPage::BCClearClick() {
    TBackupPage& page = settings_.Backup;
    page.PCommentBox.SetItemIndex(-1);
    page.PCommentBox.SetText(QString());
    page.MPComment.clear();
    // showComment raises loading_, so the emptied memo is not taken for typing by the user.
    showComment();
}

void TPackPage::BCSaveClick() {
    ui::FileDialogRequest request;
    request.kind = ui::FileDialogKind::SaveFile;
    request.filters = {tr("Text files (*.txt)")};
    const std::optional<QString> picked = ui::FileDialogs().Run(request, this);
    if (!picked)
        return;
    QString file = *picked;
    // Only the part after the last backslash is searched, so a dot in a folder does not count:
    // C:\my.dir\note becomes C:\my.dir\note.txt. Without a backslash lastIndexOf gives -1, and
    // mid(0) takes the whole text.
    const QString name = file.mid(file.lastIndexOf(QLatin1Char('\\')) + 1);
    if (!name.contains(QLatin1Char('.')))
        file += QStringLiteral(".txt");
    TBackupPage& page = settings_.Backup;
    page.PCommentBox.SetText(file);
    if (!host::WriteTextFile(file, page.MPComment)) {
        error(tr("Error of writing the file ") + file);
        return;
    }
    // Puts the saved file into the history and loads it again, so the comment now comes from that
    // file.
    PCommentBoxExit();
}

// --- profiles ---

void TPackPage::BProfileClick() {
    MProfiles->popup(BProfile->mapToGlobal(BProfile->rect().bottomLeft()));
}

// Notes that the page no longer equals the profile it was loaded from: the name is emptied and no
// menu item stays checked. While settings are being shown it does nothing, so a profile just
// loaded keeps its name.
void TPackPage::ForgetCurrentProfile() {
    if (loading_)
        return;
    settings_.CurrentProfile.clear();
    UncheckProfileMenu();
}

void TPackPage::UncheckProfileMenu() {
    const QList<QAction*> items = MProfiles->actions();
    for (qsizetype i = kFirstCheckedItem; i < items.size(); ++i)
        items[i]->setChecked(false);
}

// Gives the name of the checked item, or an empty string when the page matches none. A profile's
// name comes from the item's data, because its caption has doubled "&" signs.
QString TPackPage::checkedProfileItem() const {
    const QList<QAction*> items = MProfiles->actions();
    for (qsizetype i = kFirstCheckedItem; i < items.size(); ++i) {
        if (items[i]->isChecked())
            return items[i] == IDefault ? QStringLiteral("Default") : items[i]->data().toString();
    }
    return {};
}

void TPackPage::RebuildProfileMenu() {
    QList<QAction*> items = MProfiles->actions();
    for (qsizetype i = kFirstProfileItem; i < items.size(); ++i) {
        MProfiles->removeAction(items[i]);
        // Deleted later and not at once, because ProfilesMenuChange gets here from the triggered
        // signal of one of these items, which must outlive its own signal.
        items[i]->deleteLater();
    }
    const bool defaultChecked = IDefault->isChecked();
    for (const QString& name : settings_.ProfilesBox.Items()) {
        QAction* item = MProfiles->addAction(menuCaption(name));
        item->setCheckable(true);
        // The item knows its profile by name: the list may be reordered
        // after the menu was built.
        item->setData(name);
        item->setChecked(!settings_.CurrentProfile.isEmpty() &&
                         host::SameText(name, settings_.CurrentProfile));
        connect(item, &QAction::triggered, this,
                [this, item] { ProfilesMenuChange(item->data().toString()); });
    }
    // "Default" keeps its mark only while there is no current profile, so the two are not checked
    // together.
    IDefault->setChecked(defaultChecked && settings_.CurrentProfile.isEmpty());
}

void TPackPage::ProfilesMenuChange(const QString& profile) {
    THistoryList& list = settings_.ProfilesBox;
    const int i = list.IndexOf(profile);
    // The profile may have gone from the list since the menu was built; the page then stays as it
    // is.
    if (i < 0)
        return;
    list.SetItemIndex(i);
    MoveSelectedToTop(list);
    // Set before ShowSettings, which rebuilds the menu and checks the item of this name.
    settings_.CurrentProfile = list.Selected();
    LoadProfile(settings_, values_, settings_.CurrentProfile);
    IDefault->setChecked(false);
    ShowSettings();
    // The menu keeps the order of the profile list, with this item checked.
    RebuildProfileMenu();
}

void TPackPage::IDefaultClick() {
    UncheckProfileMenu();
    ResetBackupPage(settings_, values_);
    ShowSettings();
    // Choosing a checkable item flips its mark, so choosing "Default" twice would leave it
    // unchecked. Setting the mark last makes it right in both cases.
    IDefault->setChecked(true);
}

void TPackPage::IPAddClick() {
    // The trees are first brought to the folders the boxes select, so that CheckPage collects
    // marks from the right folders.
    ApplyTreeRoots();
    if (!CheckPage())
        return;
    CollectSelection();
    addProfile(QString(), QString());
}

// Proposes the name on the page and the final name of the copy. Unlike IPAddClick it neither
// checks the page nor collects the trees, but takes the settings as they stand.
void TPackPage::AddProfileAtStart() {
    addProfile(settings_.Backup.PCopyNameBox.Text(), FinalCopyName());
}

// Asks for a name through the hook and makes it the current profile; an empty answer changes
// nothing. The hook has to put the name into ProfilesBox before it returns, since the menu is
// rebuilt from that list and would otherwise have no item to check.
void TPackPage::addProfile(const QString& proposedName, const QString& copyName) {
    if (!hooks_.AskAddProfile)
        return;
    const QString name = hooks_.AskAddProfile(proposedName, copyName);
    if (name.isEmpty())
        return;
    // The page now is that profile: its item is checked by name.
    settings_.CurrentProfile = name;
    IDefault->setChecked(false);
    RebuildProfileMenu();
}
