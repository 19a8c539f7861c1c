#include "wizard/UWizard.h"

#include "dialogs/Profile.h"
#include "engine/FileUtils.h"
#include "jobs/CopyNames.h"
#include "platform/Drives.h"
#include "platform/Files.h"
#include "settings/Profiles.h"
#include "settings/Routines.h"
#include "ui/Help.h"
#include "ui/HelpContexts.h"
#include "ui/Mnemonics.h"
#include "wizard/BackupPage.h"
#include "wizard/ManagerPage.h"
#include "wizard/ProgressPage.h"
#include "wizard/RestorePage.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// A page's title above its content, as the pages not built here show it.
QLabel* titleLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.2);
    label->setFont(font);
    return label;
}

} // namespace

namespace {

// A plain top-level widget reaches screen readers as a "filler"; the wizard
// is the program's main window, a frame to them.
QAccessibleInterface* wizardAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("TWizard") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    return nullptr;
}

} // namespace

TWizard::TWizard(TWizardSettings& settings, vdl::ProcessValues& values, TWizardServices services,
                 QWidget* parent)
    : QWidget(parent), settings_(settings), values_(values), services_(std::move(services)),
      flow_(static_cast<bool>(services_.StartJob)) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(wizardAccessible);
        return true;
    }();
    static_cast<void>(factoryInstalled);
    setObjectName(QStringLiteral("TWizard"));
    setWindowTitle(tr("Vardel 1.19"));

    pages_ = new QStackedWidget(this);
    pages_->setObjectName(QStringLiteral("Pages"));
    pages_->setMinimumSize(476, 272);
    pageWidgets_[static_cast<int>(TPage::Start)] = buildStartPage();
    TPackPageHooks packHooks;
    packHooks.Error = [this](const QString& text) { error(text); };
    packHooks.OpenSettings = [this](const QString& tab) { openSettings(tab); };
    packHooks.AskAddProfile = [this](const QString& proposedName, const QString& copyName) {
        const QString name = AskAddProfile(settings_, proposedName, copyName, this);
        if (!name.isEmpty())
            RefreshProfileLists();
        return name;
    };
    packHooks.EditProfiles = [this](const QString& current) {
        const QString name = EditProfiles(settings_, current, this);
        RefreshProfileLists();
        return name;
    };
    backupPage_ = new TPackPage(settings_, values_, std::move(packHooks));
    pageWidgets_[static_cast<int>(TPage::Backup)] = backupPage_;
    restorePage_ = new TUnPackPage(settings_, values_, services_,
                                   [this](const QString& tab) { openSettings(tab); });
    pageWidgets_[static_cast<int>(TPage::Restore)] = restorePage_;
    managerPage_ = new TManagerPage;
    pageWidgets_[static_cast<int>(TPage::Manager)] = managerPage_;
    progressPage_ = new TProgressPage(settings_, values_, job_, runner_);
    progressPage_->RestoreRequest = [this] { return restorePage_->Request(); };
    progressPage_->Error = [this](const QString& text) { error(text); };
    pageWidgets_[static_cast<int>(TPage::Progress)] = progressPage_;
    progressTitle_ = pageWidgets_[static_cast<int>(TPage::Progress)]->findChild<QLabel*>();
    for (QWidget* page : pageWidgets_)
        pages_->addWidget(page);

    // The bottom row. "Next >" and "Start" share one cell, and so do
    // "Cancel", "Close" and "Minimize" (in front).
    auto* row = new QHBoxLayout;
    row->addWidget(addButton("BHelp", tr("&Help"), hc::BHelp));
    row->addWidget(addButton("BSettings", tr("&Settings..."), hc::BSettings));
    row->addStretch(1);
    row->addWidget(addButton("BPrev", tr("< &Prev"), hc::BPrev));
    auto cell = [this](std::initializer_list<QPushButton*> shared) {
        auto* holder = new QWidget(this);
        auto* grid = new QGridLayout(holder);
        grid->setContentsMargins(0, 0, 0, 0);
        int width = 0;
        for (QPushButton* b : shared) {
            grid->addWidget(b, 0, 0);
            width = std::max(width, b->sizeHint().width());
        }
        holder->setMinimumWidth(width);
        return holder;
    };
    QPushButton* next = addButton("BNext", tr("&Next >"), hc::BNext);
    QPushButton* start = addButton("BStart", tr("S&tart"), hc::BStart);
    row->addWidget(cell({next, start}));
    row->addSpacing(12);
    QPushButton* cancel = addButton("BCancel", tr("Cancel"), hc::BCancel);
    QPushButton* closeButton = addButton("BClose", tr("C&lose"), hc::BCancel);
    QPushButton* minimize = addButton("BMin", tr("&Minimize"), hc::BMin);
    row->addWidget(cell({cancel, closeButton, minimize}));
    minimize->raise();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_);
    layout->addLayout(row);
    // Fixed to what the layout needs, so that no text is cut at any font.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(buttons_[static_cast<int>(TButton::BHelp)], &QPushButton::clicked, this,
            &TWizard::BHelpClick);
    connect(buttons_[static_cast<int>(TButton::BSettings)], &QPushButton::clicked, this,
            [this] { openSettings(QStringLiteral("General")); });
    connect(buttons_[static_cast<int>(TButton::BPrev)], &QPushButton::clicked, this,
            &TWizard::BPrevClick);
    connect(next, &QPushButton::clicked, this, &TWizard::BNextClick);
    connect(start, &QPushButton::clicked, this, &TWizard::BStartClick);
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    connect(minimize, &QPushButton::clicked, this, &QWidget::showMinimized);
    connect(&runner_, &TJobRunner::finished, this, &TWizard::jobFinished);
    connect(managerPage_, &TManagerPage::verifyRequested, this, &TWizard::VerifyCopy);

    applyView();
}

TWizard::~TWizard() = default;

QPushButton* TWizard::addButton(const char* name, const QString& caption, int helpContext) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(QString::fromLatin1(name));
    b->setAccessibleName(ui::WithoutMnemonic(caption));
    b->setAutoDefault(false);
    ui::SetHelpContext(b, helpContext);
    static const char* const order[] = {"BHelp",  "BSettings", "BPrev",  "BNext",
                                        "BStart", "BCancel",   "BClose", "BMin"};
    for (int i = 0; i < ButtonCount; ++i) {
        if (qstrcmp(order[i], name) == 0)
            buttons_[i] = b;
    }
    return b;
}

QWidget* TWizard::buildTitledPage(const QString& name, const QString& title) {
    auto* page = new QWidget;
    page->setObjectName(name);
    auto* layout = new QVBoxLayout(page);
    QLabel* label = titleLabel(title, page);
    label->setObjectName(name + QStringLiteral("Title"));
    layout->addWidget(label);
    layout->addStretch(1);
    return page;
}

QWidget* TWizard::buildStartPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("PWizard"));

    // The picture and "About..." below it both open the About box.
    auto* picture = new QLabel(tr("VDL"), page);
    picture->setObjectName(QStringLiteral("IVDL"));
    picture->setAlignment(Qt::AlignCenter);
    picture->setMinimumSize(96, 180);
    picture->setStyleSheet(QStringLiteral(
        "QLabel { background: #000080; color: white; font-size: 28pt; font-weight: bold; }"));
    picture->setToolTip(tr("About..."));
    picture->setAccessibleName(tr("About..."));
    picture->setCursor(Qt::PointingHandCursor);
    picture->installEventFilter(this);
    auto* about = new QPushButton(tr("&About..."), page);
    about->setObjectName(QStringLiteral("PAbout"));
    about->setAccessibleName(tr("About..."));
    about->setFlat(true);
    about->setAutoDefault(false);
    about->setCursor(Qt::PointingHandCursor);
    connect(about, &QPushButton::clicked, this, [this] {
        if (services_.ShowAbout)
            services_.ShowAbout(this);
    });
    auto* left = new QVBoxLayout;
    left->addWidget(picture, 1);
    left->addWidget(about);

    auto* welcome = titleLabel(tr("Welcome to the Vardel"), page);
    welcome->setObjectName(QStringLiteral("LWelcome"));
    auto* purpose =
        new QLabel(tr("The wizard helps to make or restore a backup copy of a Windows."), page);
    purpose->setObjectName(QStringLiteral("LPurpose"));
    purpose->setWordWrap(true);
    auto* question = new QLabel(tr("What would you like to do first:"), page);
    question->setObjectName(QStringLiteral("LQuestion"));

    auto radio = [page](const char* name, const QString& caption, int helpContext) {
        auto* r = new QRadioButton(caption, page);
        r->setObjectName(QString::fromLatin1(name));
        r->setAccessibleName(ui::WithoutMnemonic(caption));
        ui::SetHelpContext(r, helpContext);
        return r;
    };
    rbPack_ = radio("RBPack", tr("Making of &backup copy Windows"), hc::RBPack);
    rbExpressPack_ = radio("RBExpressPack", tr("&Express backup copying"), hc::RBExpressPack);
    rbUnPack_ = radio("RBUnPack", tr("&Restoration of backup copy Windows"), hc::RBUnPack);
    rbManager_ = radio("RBManager", tr("Backup mana&ger"), hc::RBManager);
    profilesBox_ = new QComboBox(page);
    profilesBox_->setObjectName(QStringLiteral("ProfilesBox"));
    profilesBox_->setAccessibleName(tr("Profile of the express backup"));
    profilesBox_->setModel(&settings_.ProfilesBox);
    profilesBox_->setMinimumContentsLength(16);
    profilesBox_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    ui::SetHelpContext(profilesBox_, hc::ProfilesBox);

    // A choice is taken when its button becomes checked, by a click, the
    // keyboard or an assistive technology's "toggle" action (which emits no
    // click).
    const auto choice = [this](QRadioButton* button, TBaseAction action) {
        connect(button, &QRadioButton::toggled, this, [this, action](bool checked) {
            if (checked)
                chooseAction(action);
        });
    };
    choice(rbPack_, TBaseAction::Pack);
    choice(rbExpressPack_, TBaseAction::ExpressPack);
    choice(rbUnPack_, TBaseAction::UnPack);
    choice(rbManager_, TBaseAction::Manager);
    // Choosing a profile moves it to the top of the list.
    connect(profilesBox_, &QComboBox::activated, this, [this](int index) {
        settings_.ProfilesBox.SetItemIndex(index);
        MoveSelectedToTop(settings_.ProfilesBox);
        profilesBox_->setCurrentIndex(settings_.ProfilesBox.ItemIndex());
    });
    connect(&settings_.ProfilesBox, &THistoryList::ItemIndexChanged, profilesBox_,
            &QComboBox::setCurrentIndex);

    // The keyboard goes through the choices in their order on the page.
    QWidget::setTabOrder(rbPack_, rbExpressPack_);
    QWidget::setTabOrder(rbExpressPack_, profilesBox_);
    QWidget::setTabOrder(profilesBox_, rbUnPack_);
    QWidget::setTabOrder(rbUnPack_, rbManager_);
    // "About..." comes after the choices: the page opens on them.
    QWidget::setTabOrder(rbManager_, about);

    auto* express = new QHBoxLayout;
    express->addWidget(rbExpressPack_);
    express->addWidget(profilesBox_, 1);

    auto* exitHint = new QLabel(tr("Press the Cancel button for exit."), page);
    exitHint->setObjectName(QStringLiteral("LExit"));

    auto* right = new QVBoxLayout;
    right->addWidget(welcome);
    right->addWidget(purpose);
    right->addSpacing(8);
    right->addWidget(question);
    right->addWidget(rbPack_);
    right->addLayout(express);
    right->addWidget(rbUnPack_);
    right->addWidget(rbManager_);
    right->addStretch(1);
    right->addWidget(exitHint);

    auto* layout = new QHBoxLayout(page);
    layout->addLayout(left);
    layout->addSpacing(12);
    layout->addLayout(right, 1);
    return page;
}

bool TWizard::eventFilter(QObject* watched, QEvent* event) {
    if (watched->objectName() == QLatin1String("IVDL") &&
        event->type() == QEvent::MouseButtonRelease && services_.ShowAbout) {
        services_.ShowAbout(this);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TWizard::InitializeWizard(const QString& expressProfile) {
    watchDrives();
    // Both lists first: the choices depend on both.
    fillProfileList();
    fillCopyLists();
    backupPage_->FillArchivers();
    backupPage_->ShowSettings();
    backupPage_->RebuildProfileMenu();
    // The action of the settings is checked as by a click.
    applyChoices();
    chooseAction(settings_.BaseAction);
    autoStart_ = false;
    if (!expressProfile.isEmpty()) {
        const int i = settings_.ProfilesBox.IndexOf(expressProfile);
        if (i >= 0) {
            autoStart_ = true;
            settings_.ProfilesBox.SetItemIndex(i);
            MoveSelectedToTop(settings_.ProfilesBox);
            chooseAction(TBaseAction::ExpressPack);
        }
    }
}

void TWizard::fillProfileList() {
    ::RefreshProfileLists(settings_);
    if (settings_.ProfilesBox.ItemIndex() < 0 && settings_.ProfilesBox.Count() > 0)
        settings_.ProfilesBox.SetItemIndex(0);
    profilesBox_->setCurrentIndex(settings_.ProfilesBox.ItemIndex());
}

bool TWizard::fillCopyLists() {
    if (FillCopyNames(settings_.Backup.PBaseCopyBox, values_.CopiesFolder))
        RestoreComboOrder(settings_.Backup.PBaseCopyBox, settings_.BaseCopyOrder);
    return restorePage_->RefreshRestoreCopyList();
}

void TWizard::RefreshProfileLists() {
    fillProfileList();
    backupPage_->RebuildProfileMenu();
    applyChoices();
}

bool TWizard::RefreshCopyLists() {
    const bool copies = fillCopyLists();
    backupPage_->ShowSettings();
    applyChoices();
    return copies;
}

void TWizard::applyChoices() {
    const TStartChoices c = StartChoices(settings_.BaseAction, settings_.ProfilesBox.Count() > 0,
                                         settings_.Restore.UCopyNameBox.Count() > 0);
    rbExpressPack_->setEnabled(c.ExpressEnabled);
    rbUnPack_->setEnabled(c.UnPackEnabled);
    if (c.Checked != settings_.BaseAction)
        chooseAction(c.Checked);
    else
        applyView();
}

void TWizard::chooseAction(TBaseAction action) {
    settings_.BaseAction = action;
    QRadioButton* radio = action == TBaseAction::ExpressPack ? rbExpressPack_
                          : action == TBaseAction::UnPack    ? rbUnPack_
                          : action == TBaseAction::Manager   ? rbManager_
                                                             : rbPack_;
    radio->setChecked(true);
    flow_.ChooseAction(action);
    applyView();
}

void TWizard::applyView() {
    const TFlowView& view = flow_.View();
    pages_->setCurrentIndex(static_cast<int>(view.Page));
    for (int i = 0; i < ButtonCount; ++i) {
        buttons_[i]->setVisible(view.Buttons[i].Visible);
        buttons_[i]->setEnabled(view.Buttons[i].Enabled);
    }
    profilesBox_->setEnabled(view.ProfilesBoxEnabled && settings_.ProfilesBox.Count() > 0);
    QWidget* focus = nullptr;
    switch (view.Focus) {
    case TFocus::BPrev:
        focus = buttons_[static_cast<int>(TButton::BPrev)];
        break;
    case TFocus::BNext:
        focus = buttons_[static_cast<int>(TButton::BNext)];
        break;
    case TFocus::BStart:
        focus = buttons_[static_cast<int>(TButton::BStart)];
        break;
    case TFocus::ProfilesBox:
        focus = profilesBox_;
        break;
    case TFocus::Page:
        focus = pages_->currentWidget();
        break;
    case TFocus::Keep:
        break;
    }
    // The start page opens on the chosen action, not on the first control
    // of the window ("About..."), once nothing else of the page has focus.
    if (!focus && view.Page == TPage::Start) {
        if (!pages_->currentWidget()->isAncestorOf(focusWidget()))
            focus = settings_.BaseAction == TBaseAction::ExpressPack ? rbExpressPack_
                    : settings_.BaseAction == TBaseAction::UnPack    ? rbUnPack_
                    : settings_.BaseAction == TBaseAction::Manager   ? rbManager_
                                                                     : rbPack_;
    }
    if (focus)
        focus->setFocus(Qt::OtherFocusReason);
    // Enter goes on: on the start page "Next >", or "Start" of the express
    // backup; on the backup and restore pages "Start"; on the progress page
    // of an ended job "Close". The manager page has no default: each of its
    // actions asks for a choice first.
    QPushButton* next = buttons_[static_cast<int>(TButton::BNext)];
    QPushButton* start = buttons_[static_cast<int>(TButton::BStart)];
    QPushButton* closeButton = buttons_[static_cast<int>(TButton::BClose)];
    const auto shown = [&view](TButton b) { return view.Buttons[static_cast<int>(b)].Visible; };
    const bool onStart = view.Page == TPage::Start;
    next->setDefault(onStart && shown(TButton::BNext));
    start->setDefault(!next->isDefault() && shown(TButton::BStart) &&
                      (onStart || view.Page == TPage::Backup || view.Page == TPage::Restore));
    closeButton->setDefault(view.Page == TPage::Progress && shown(TButton::BClose));
}

void TWizard::error(const QString& text) {
    if (services_.Error)
        services_.Error(this, text);
}

void TWizard::BNextClick() {
    if (!flow_.CanNext())
        return;
    const QString folder = values_.CopiesFolder;
    auto settingsDialog = [this] { openSettings(QStringLiteral("General")); };
    if (folder.isEmpty()) {
        error(tr("Enter full path to a folder of the backup copying."));
        settingsDialog();
        return;
    }
    // A missing folder of copies is created here, open to its owner only:
    // its copies hold every secret of the system.
    QString message;
    if (!CheckFolder(folder, true, &message, true)) {
        error(message);
        settingsDialog();
        return;
    }
    switch (flow_.Action()) {
    case TBaseAction::Pack: {
        // The user's order of base copies survives the refill.
        SaveComboOrder(settings_.Backup.PBaseCopyBox, settings_.BaseCopyOrder);
        if (FillCopyNames(settings_.Backup.PBaseCopyBox, folder))
            RestoreComboOrder(settings_.Backup.PBaseCopyBox, settings_.BaseCopyOrder);
        // A name that a copy has already is not proposed again.
        THistoryList& name = settings_.Backup.PCopyNameBox;
        if (!name.Text().isEmpty() &&
            host::FileExists(AddSlash(folder) + name.Text() + QStringLiteral(".bcu")))
            name.SetText(QString());
        backupPage_->ShowSettings();
        flow_.ShowPage(TPage::Backup);
        break;
    }
    case TBaseAction::UnPack:
        SaveComboOrder(settings_.Restore.UCopyNameBox, settings_.RestoreCopyOrder);
        restorePage_->RefreshRestoreCopyList();
        flow_.ShowPage(TPage::Restore);
        break;
    case TBaseAction::Manager:
        if (managerPage_->BuildCopyTree(folder) == 0) {
            managerPage_->FreeCopyTable();
            error(tr("There are no created backup copies."));
            return;
        }
        flow_.ShowPage(TPage::Manager);
        break;
    case TBaseAction::ExpressPack:
        return;
    }
    applyView();
}

void TWizard::openSettings(const QString& tab) {
    if (!services_.OpenSettings)
        return;
    const QString before = values_.CopiesFolder;
    services_.OpenSettings(this, tab);
    // The archiver table may have changed.
    backupPage_->FillArchivers();
    if (values_.CopiesFolder != before)
        CopiesFolderChanged();
}

void TWizard::CopiesFolderChanged() {
    const QString copy = settings_.Restore.UCopyNameBox.Selected();
    RefreshCopyLists();
    // A page never goes on with a copy of the folder it was opened on: the
    // restore page keeps its copy only when the new folder has one of that
    // name, the manager only when the new folder has copies at all.
    bool gone = false;
    if (flow_.State() == TFlowState::Restore) {
        const int i = settings_.Restore.UCopyNameBox.IndexOf(copy);
        gone = copy.isEmpty() || i < 0;
        if (!gone) {
            // The copy of that name in the new folder is shown.
            settings_.Restore.UCopyNameBox.SetItemIndex(i);
            restorePage_->UCopyNameBoxClick();
        }
    } else if (flow_.State() == TFlowState::Manager) {
        gone = managerPage_->CopiesFolderChanged(values_.CopiesFolder) == 0;
        if (gone)
            managerPage_->FreeCopyTable();
    }
    if (gone) {
        flow_.Prev();
        applyChoices();
    }
    Q_EMIT copiesFolderChanged();
}

void TWizard::BPrevClick() {
    if (!flow_.CanPrev())
        return;
    const bool fromProgress = flow_.State() == TFlowState::ProgressFinished;
    const bool fromManager = flow_.State() == TFlowState::Manager;
    flow_.Prev();
    if (fromManager)
        managerPage_->FreeCopyTable();
    // The manager may have deleted copies: the lists, and whether there is
    // a copy to restore, follow.
    if (fromProgress || fromManager)
        RefreshCopyLists();
    applyView();
}

void TWizard::BStartClick() {
    if (!flow_.CanStart())
        return;
    // The visible page decides what starts, not the choice of the start
    // page.
    TBaseAction action = TBaseAction::ExpressPack;
    if (flow_.State() == TFlowState::Backup)
        action = TBaseAction::Pack;
    else if (flow_.State() == TFlowState::Restore)
        action = TBaseAction::UnPack;
    if (action == TBaseAction::ExpressPack && settings_.ProfilesBox.ItemIndex() < 0) {
        error(tr("Enter a name of the profile."));
        return;
    }
    if (action == TBaseAction::Pack) {
        backupPage_->ApplyTreeRoots();
        if (!backupPage_->CheckPage())
            return;
        THistoryList& name = settings_.Backup.PCopyNameBox;
        if (!name.Text().isEmpty()) {
            AddToHistory(name, name.Text());
            MoveSelectedToTop(name);
        }
        backupPage_->CollectSelection();
        if (settings_.Backup.CBPCreateProfile)
            backupPage_->AddProfileAtStart();
    }
    if (action == TBaseAction::UnPack &&
        !(restorePage_->CheckPage() && restorePage_->ConfirmFolders() &&
          restorePage_->ConfirmWinePrograms()))
        return;
    // The job counts as running before its worker starts, so that a close
    // right after "Start" asks first.
    jobRunning_ = true;
    if (!services_.StartJob || !services_.StartJob(*this, action)) {
        jobRunning_ = false;
        return;
    }
    if (progressTitle_)
        progressTitle_->setText(action == TBaseAction::UnPack ? tr("Restoration of backup copy")
                                                              : tr("Making of backup copy"));
    flow_.JobStarted();
    applyView();
}

void TWizard::VerifyCopy(const QString& copy) {
    if (!flow_.CanVerify() || !progressPage_)
        return;
    TVerifyRequest request;
    request.Values = values_;
    request.Copy = copy;
    request.Chain = true;
    jobRunning_ = true;
    if (!progressPage_->StartVerifyJob(request)) {
        jobRunning_ = false;
        return;
    }
    if (progressTitle_)
        progressTitle_->setText(tr("Verification of backup copy"));
    flow_.VerifyStarted();
    applyView();
}

void TWizard::watchDrives() {
    const QString devices = host::DriveMap::current().devicesFolder();
    if (devices.isEmpty() || !QFileInfo(devices).isDir() ||
        findChild<QFileSystemWatcher*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    auto* watcher = new QFileSystemWatcher({devices}, this);
    connect(watcher, &QFileSystemWatcher::directoryChanged, this, [this] { drivesChanged(); });
}

void TWizard::drivesChanged() {
    // A job's worker reads the map: it is read again when the job has ended.
    if (jobRunning_) {
        drivesChanged_ = true;
        return;
    }
    drivesChanged_ = false;
    host::DriveMap::current().reload();
}

void TWizard::jobFinished(int, bool completed) {
    jobRunning_ = false;
    if (drivesChanged_)
        drivesChanged();
    flow_.JobEnded();
    applyView();
    notifyEnd(completed);
    commandLineJob_ = false;
    // Closed during the job: now that it has ended, the window closes.
    if (closing_) {
        closing_ = false;
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
}

void TWizard::notifyEnd(bool completed) {
    if (!services_.Notify || closing_ || !(isMinimized() || commandLineJob_))
        return;
    const QString title = progressTitle_ ? progressTitle_->text() : QString();
    QString body;
    const QString error = runner_.errorText().section(QLatin1Char('\n'), 0, 0);
    const qsizetype problems = runner_.problemLines().size();
    if (!completed)
        body = error.isEmpty() ? tr("Stopped.") : tr("Stopped on an error: %1").arg(error);
    else if (problems > 0)
        body = tr("Done with problems: %1").arg(problems);
    else
        body = tr("Done.");
    services_.Notify(tr("Vardel: %1").arg(title), body);
}

QString TWizard::helpTopic() const {
    switch (flow_.View().Page) {
    case TPage::Start:
        return QStringLiteral("start");
    case TPage::Backup: {
        const int tab = backupPage_->currentTab();
        return tab == TPackPage::Files     ? QStringLiteral("PFiles")
               : tab == TPackPage::Comment ? QStringLiteral("PComm")
                                           : QStringLiteral("PGeneral");
    }
    case TPage::Restore:
        return restorePage_->helpTopic();
    case TPage::Manager:
        return QStringLiteral("Manager");
    case TPage::Progress:
        return QStringLiteral("Process");
    }
    return {};
}

void TWizard::BHelpClick() {
    const QString topic = helpTopic();
    if (!topic.isEmpty() && services_.ShowHelp)
        services_.ShowHelp(this, topic);
}

void TWizard::FitTo(const QSize& room) {
    if (scroll_ || room.isEmpty())
        return;
    const QSize need = sizeHint();
    if (need.width() <= room.width() && need.height() <= room.height())
        return;
    // A screen smaller than the window (a small one, or a large scale): the
    // pages scroll inside a window that fits, the buttons stay in sight.
    QWidget* focus = focusWidget();
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("PagesScroll"));
    scroll_->setAccessibleName(tr("Pages"));
    // The pages' controls take the focus; the area follows it.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    delete layout()->replaceWidget(pages_, scroll_);
    scroll_->setWidget(pages_);
    scroll_->show();
    if (focus)
        focus->setFocus();
    layout()->setSizeConstraint(QLayout::SetDefaultConstraint);
    setMinimumSize(QSize(std::min(need.width(), room.width()) / 2,
                         std::min(need.height(), room.height()) / 2));
    setMaximumSize(need);
    resize(need.boundedTo(room));
}

void TWizard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (const QScreen* shown = screen()) {
        // Room for the window's frame as the window manager draws it; before
        // the first mapping the frame is not known, and a title bar is kept.
        QSize frame = frameGeometry().size() - geometry().size();
        if (frame.isEmpty())
            frame = QSize(0, fontMetrics().height() * 2);
        FitTo(shown->availableGeometry().size() - frame);
    }
    // The express backup of the command line starts once, at the first
    // showing; showing the window again after minimizing starts nothing.
    if (autoStart_) {
        autoStart_ = false;
        QMetaObject::invokeMethod(
            this,
            [this] {
                commandLineJob_ = true;
                BStartClick();
                if (!jobRunning_)
                    commandLineJob_ = false;
            },
            Qt::QueuedConnection);
    }
}

void TWizard::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    // Enter presses the default button, as in a dialog; Enter in a text
    // field ends what was typed there and starts nothing.
    QWidget* focus = QApplication::focusWidget();
    const bool inText = qobject_cast<QLineEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus) ||
                        qobject_cast<QTextEdit*>(focus);
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier && !inText) {
        for (QPushButton* b : {buttons_[static_cast<int>(TButton::BNext)],
                               buttons_[static_cast<int>(TButton::BStart)],
                               buttons_[static_cast<int>(TButton::BClose)]}) {
            if (b->isDefault() && b->isVisible() && b->isEnabled()) {
                b->click();
                return;
            }
        }
    }
    if (event->key() == Qt::Key_F1) {
        const int context = ui::HelpContextOf(focusWidget());
        if (context > 0 && services_.ShowHelpContext)
            services_.ShowHelpContext(this, context);
        else
            BHelpClick();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TWizard::saveSettings() {
    // A settings file that could not be read is not saved over: it may hold
    // what the user still needs.
    if (!settings_.LoadProblem.isEmpty())
        return false;
    if (SaveSettings(settings_, values_))
        return true;
    error(tr("Error of writing the file ") + SettingsFileName());
    return false;
}

void TWizard::closeEvent(QCloseEvent* event) {
    if (closing_) {
        // The stopped job has not ended yet: the window closes when it has.
        event->ignore();
        return;
    }
    if (jobRunning_ && runner_.isRunning()) {
        const bool yes =
            services_.Ask && services_.Ask(this, tr("Vardel has not finished work.\n\rYou really "
                                                    "want to finish work of the program?"));
        if (!yes) {
            event->ignore();
            return;
        }
    }
    // The question's box lets events through: the job may have ended while
    // it was open, and then there is nothing to stop and no end to wait for.
    if (jobRunning_ && runner_.isRunning()) {
        // Closing is "Stop": the job ends at its next check, an archiver it
        // runs is ended, and the page says "Stopping…" meanwhile. The end of
        // the run closes the window; nothing waits here, so the window
        // stays alive and no question of the job can be left blocked.
        closing_ = true;
        progressPage_->StopJob(tr("The program was closed during the job: the job was stopped"));
        runner_.stop();
        event->ignore();
        return;
    }
    // The marks of the trees are kept as the user left them, as a backup
    // would keep them.
    if (backupPage_)
        backupPage_->CollectSelection();
    Q_EMIT settingsSaved(saveSettings());
    // The help viewer is a window of its own: left open, it would keep the
    // program running without its wizard.
    ui::CloseHelpViewer();
    event->accept();
}
