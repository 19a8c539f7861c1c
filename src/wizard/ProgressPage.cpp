#include "wizard/ProgressPage.h"

#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "platform/Restart.h"
#include "ui/FileDialogs.h"
#include "ui/Help.h"
#include "ui/HelpContexts.h"
#include "ui/Messages.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstdint>

namespace {

constexpr int kStateRole = Qt::UserRole + 1;
// LastTask after a stop: no task has this number.
constexpr TTask kStoppedTask = TTask(255);

// The pictures of the states: a grey dot (pending), a blue arrow
// (executing), a green tick (executed), a red cross (aborted), an orange
// exclamation mark (problems).
QIcon statePicture(TTaskState state) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    switch (state) {
    case TTaskState::Pending:
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xa0, 0xa0, 0xa0));
        p.drawEllipse(QRectF(5, 5, 6, 6));
        break;
    case TTaskState::Executing: {
        QPainterPath arrow;
        arrow.moveTo(4, 2);
        arrow.lineTo(13, 8);
        arrow.lineTo(4, 14);
        arrow.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x1c, 0x5f, 0xc8));
        p.drawPath(arrow);
        break;
    }
    case TTaskState::Executed:
        p.setPen(QPen(QColor(0x1e, 0x8c, 0x2e), 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(3, 8.5), QPointF(6.5, 12));
        p.drawLine(QPointF(6.5, 12), QPointF(13, 4));
        break;
    case TTaskState::Aborted:
        p.setPen(QPen(QColor(0xc8, 0x1e, 0x1e), 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
        break;
    case TTaskState::Problems:
        p.setPen(QPen(QColor(0xd0, 0x70, 0x00), 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 2.5), QPointF(8, 9.5));
        p.drawPoint(QPointF(8, 13.5));
        break;
    }
    return QIcon(pixmap);
}

QString stateText(TTaskState state) {
    switch (state) {
    case TTaskState::Pending:
        break;
    case TTaskState::Executing:
        return QStringLiteral("Executing");
    case TTaskState::Executed:
        return QStringLiteral("Executed");
    case TTaskState::Aborted:
        return QStringLiteral("Aborted");
    case TTaskState::Problems:
        return QStringLiteral("Problems");
    }
    return {};
}

// Only the low 16 bits of a report's percentage count, as a signed number.
int lowPercent(int percent) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(percent & 0xffff));
}

} // namespace

QStringList LocateFilters(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& pattern : patterns)
            pattern = pattern.trimmed();
        filters << parts.at(i).trimmed() + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                       QLatin1Char(')');
    }
    return filters;
}

TProgressPage::TProgressPage(TWizardSettings& settings, vdl::ProcessValues& values, TBackUp& job,
                             TJobRunner& runner, QWidget* parent)
    : QWidget(parent), Restart(&host::RestartSystem), settings_(settings), values_(values),
      job_(job), runner_(runner) {
    setObjectName(QStringLiteral("PProcess"));

    title_ = new QLabel(tr("Making of backup copy"), this);
    title_->setObjectName(QStringLiteral("LCProcess"));
    QFont font = title_->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.2);
    title_->setFont(font);

    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("ListTask"));
    list_->setAccessibleName(tr("Tasks"));
    list_->setColumnCount(2);
    list_->setHeaderLabels({tr("Task"), tr("State")});
    list_->setRootIsDecorated(false);
    list_->setItemsExpandable(false);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->header()->setSectionsClickable(false);
    list_->header()->setSectionsMovable(false);
    list_->header()->setStretchLastSection(false);
    list_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    list_->header()->setSectionResizeMode(1, QHeaderView::Fixed);
    // The state column holds the longest state text and its picture's room.
    list_->header()->resizeSection(
        1, std::max(98, list_->fontMetrics().horizontalAdvance(QStringLiteral("Executing")) + 24));
    list_->setMinimumWidth(326 + 98);
    ui::SetHelpContext(list_, hc::ListTask);

    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("ProgressBar"));
    bar_->setAccessibleName(tr("Progress"));
    bar_->setRange(0, 100);
    bar_->setValue(0);
    bar_->setTextVisible(false);
    bar_->setEnabled(false);
    ui::SetHelpContext(bar_, hc::ProgressBar);

    percent_ = new QLabel(QStringLiteral("0%"), this);
    percent_->setObjectName(QStringLiteral("LProgress"));
    percent_->setAccessibleName(tr("Percent done"));
    // Room for "100%", so the bar does not move when the label changes.
    percent_->setMinimumWidth(percent_->fontMetrics().horizontalAdvance(QStringLiteral("100%")));
    percent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The label's place is kept while it is hidden.
    QSizePolicy keep = percent_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    percent_->setSizePolicy(keep);
    percent_->hide();

    stop_ = new QPushButton(tr("St&op"), this);
    stop_->setObjectName(QStringLiteral("BStop"));
    stop_->setAccessibleName(tr("Stop"));
    stop_->setAutoDefault(false);
    ui::SetHelpContext(stop_, hc::BStop);
    connect(stop_, &QPushButton::clicked, this, &TProgressPage::BStopClick);

    auto* barRow = new QHBoxLayout;
    barRow->addWidget(bar_, 1);
    barRow->addWidget(percent_);
    auto* stopRow = new QHBoxLayout;
    stopRow->addStretch(1);
    stopRow->addWidget(stop_);

    summary_ = new QPlainTextEdit(this);
    summary_->setObjectName(QStringLiteral("MVerifySummary"));
    summary_->setAccessibleName(tr("Summary of the job"));
    summary_->setReadOnly(true);
    summary_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // It shares the list's room: showing it never makes the window taller.
    summary_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    summary_->setMinimumHeight(summary_->fontMetrics().lineSpacing() * 4);
    summary_->hide();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title_);
    layout->addWidget(list_, 1);
    layout->addWidget(summary_, 1);
    layout->addLayout(barRow);
    layout->addLayout(stopRow);

    // Connected before the window connects its own receivers, so that the
    // display and the end of the job are done when the window learns of it.
    connect(&runner_, &TJobRunner::progress, this, &TProgressPage::onProgress);
    connect(&runner_, &TJobRunner::finished, this, &TProgressPage::onFinished);
    runner_.setLocator([this](QString& path, const QString& caption, const QString& filter) {
        return AskFileLocation(path, caption, filter);
    });
}

// --- the display ---

void TProgressPage::SetTasks(const QString& title, const QList<TTask>& tasks) {
    title_->setText(title);
    list_->clear();
    for (TTask task : tasks) {
        auto* item = new QTreeWidgetItem(list_);
        item->setText(0, TaskCaption(task));
        item->setData(0, Qt::UserRole, static_cast<int>(task));
        setState(list_->indexOfTopLevelItem(item), TTaskState::Pending);
    }
    lastTask_ = TTask(0);
    lastPercent_ = 0;
    showBar(BarMode::Off);
    percent_->setText(QStringLiteral("0%"));
    stopping_ = false;
    stop_->setText(tr("St&op"));
    stop_->setAccessibleName(tr("Stop"));
    stop_->setEnabled(true);
}

void TProgressPage::setState(int row, TTaskState state) {
    QTreeWidgetItem* item = list_->topLevelItem(row);
    item->setData(0, kStateRole, static_cast<int>(state));
    item->setIcon(0, statePicture(state));
    item->setText(1, stateText(state));
}

void TProgressPage::showBar(BarMode mode) {
    // A range of 0 to 0 is Qt's busy bar.
    bar_->setRange(0, mode == BarMode::Busy ? 0 : 100);
    bar_->setValue(0);
    bar_->setEnabled(mode != BarMode::Off);
    percent_->setVisible(mode == BarMode::Percent);
}

void TProgressPage::OnJobProgress(TTask task, int percent) {
    // Nothing changes the list once the run has ended: its items stay as
    // the end showed them.
    if (!running_)
        return;
    percent = lowPercent(percent);
    if (task != lastTask_ && percent == 0) {
        int row = 0;
        const int count = list_->topLevelItemCount();
        while (row < count && TaskAt(row) != task)
            ++row;
        // A task shown as done never runs again on the page: a late report
        // of it changes nothing.
        if (row < count && StateAt(row) != TTaskState::Pending &&
            StateAt(row) != TTaskState::Executing)
            return;
        for (int i = 0; i < row; ++i) {
            if (StateAt(i) == TTaskState::Executing)
                setState(i, TTaskState::Executed);
        }
        if (row < count)
            setState(row, TTaskState::Executing);
        showBar(TaskShowsPercent(task)  ? BarMode::Percent
                : TaskRunsProgram(task) ? BarMode::Busy
                                        : BarMode::Off);
        percent_->setText(QStringLiteral("0%"));
        lastPercent_ = 0;
    }
    // An external program that prints its percentage: the busy bar becomes
    // the percentage.
    if (task == lastTask_ && bar_->maximum() == 0 && percent > 0 && TaskRunsProgram(task))
        showBar(BarMode::Percent);
    if (bar_->isEnabled() && bar_->maximum() > 0 && percent != lastPercent_) {
        bar_->setValue(percent);
        percent_->setText(QString::number(percent) + QLatin1Char('%'));
        lastPercent_ = percent;
    }
    lastTask_ = task;
}

void TProgressPage::MarkTasksAborted() {
    const int count = list_->topLevelItemCount();
    int row = 0;
    while (row < count && StateAt(row) != TTaskState::Executing)
        ++row;
    for (; row < count; ++row)
        setState(row, TTaskState::Aborted);
    lastTask_ = kStoppedTask;
    showBar(BarMode::Off);
    stop_->setEnabled(false);
}

int TProgressPage::TaskCount() const {
    return list_->topLevelItemCount();
}

TTask TProgressPage::TaskAt(int row) const {
    return static_cast<TTask>(list_->topLevelItem(row)->data(0, Qt::UserRole).toInt());
}

TTaskState TProgressPage::StateAt(int row) const {
    return static_cast<TTaskState>(list_->topLevelItem(row)->data(0, kStateRole).toInt());
}

QString TProgressPage::StateTextAt(int row) const {
    return list_->topLevelItem(row)->text(1);
}

// --- the controller ---

bool TProgressPage::StartJob(TBaseAction action) {
    switch (action) {
    case TBaseAction::Pack:
        return StartBackupJob(false);
    case TBaseAction::ExpressPack:
        return StartBackupJob(true);
    case TBaseAction::UnPack:
        return RestoreRequest && StartRestoreJob(RestoreRequest());
    case TBaseAction::Manager:
        break;
    }
    return false;
}

bool TProgressPage::StartBackupJob(bool express) {
    if (running_ || runner_.isRunning())
        return false;
    // Every input of the run is taken now, on this thread: the worker never
    // reads a model that a window shows.
    TBackupRequest request;
    if (express) {
        if (!PrepareExpressBackup(settings_, values_, settings_.ProfilesBox.Selected(), request))
            return false;
    } else {
        request = PrepareBackup(settings_, values_);
    }
    // What the page check catches for a backup from the page, an express
    // backup meets here: a box now rather than a run that stops at once.
    if (const TBackupProblem problem = BackupRequestProblem(request); !problem.IsEmpty()) {
        if (Error)
            Error(problem.Message);
        return false;
    }
    // A backup makes its folder of copies (the express one's must exist).
    if (!request.CopiesFolderMustExist)
        ForceFolders(request.Values.CopiesFolder, true);
    if (!lockCopies(request.Values.CopiesFolder))
        return false;
    backupRequest_ = request;
    const bool started = StartWork(tr("Making of backup copy"), BackupTasks(request), false,
                                   [request](TBackUp& job) { return RunBackupJob(job, request); });
    if (!started)
        copiesLock_.reset();
    return started;
}

bool TProgressPage::lockCopies(const QString& copiesFolder) {
    auto lock = std::make_unique<TCopiesLock>(copiesFolder);
    if (!lock->TryLock()) {
        if (Error)
            Error(lock->Refusal());
        return false;
    }
    copiesLock_ = std::move(lock);
    return true;
}

bool TProgressPage::StartRestoreJob(const TRestoreRequest& request) {
    if (running_ || runner_.isRunning())
        return false;
    // The tasks depend on what the copy holds: the copy the request was
    // prepared from, taken into a job of its own (the wizard's job belongs
    // to the run).
    if (!lockCopies(request.Values.CopiesFolder))
        return false;
    TBackUp copyJob;
    copyJob.Values = request.Values;
    if (request.Read)
        copyJob.TakeCopy(*request.Read);
    else
        copyJob.ReadDescriptor(request.Copy);
    const bool started =
        StartWork(tr("Restoration of backup copy"), RestoreTasks(copyJob, request.Choices), true,
                  [request](TBackUp& job) { return RunRestoreJob(job, request); });
    if (!started)
        copiesLock_.reset();
    return started;
}

bool TProgressPage::StartVerifyJob(const TVerifyRequest& request) {
    if (running_ || runner_.isRunning())
        return false;
    auto report = std::make_shared<TVerifyReport>();
    const bool started =
        StartWork(tr("Verification of backup copy"),
                  {TTask::VerifyCopy, TTask::VerifyArchives, TTask::VerifyDistribution}, false,
                  [request, report](TBackUp& job) {
                      job.Reset();
                      *report = VerifyCopy(
                          request, [&job](TTask task, int percent) { job.Progress(task, percent); },
                          &job.Stopped);
                      job.Problems = report->Problems;
                      if (!report->Ran()) {
                          job.ErrorText = report->Error;
                          return false;
                      }
                      return true;
                  });
    if (started)
        verify_ = report;
    return started;
}

QString TProgressPage::VerifySummary() const {
    return summary_->toPlainText();
}

bool TProgressPage::StartWork(const QString& title, const QList<TTask>& tasks, bool restore,
                              TJobRunner::Work work) {
    if (running_ || runner_.isRunning())
        return false;
    verify_.reset();
    summary_->clear();
    summary_->hide();
    SetTasks(title, tasks);
    // The job counts as running before its worker exists.
    running_ = true;
    restore_ = restore;
    const int run = runner_.start(job_, std::move(work));
    if (run == 0) {
        running_ = false;
        return false;
    }
    run_ = run;
    return true;
}

void TProgressPage::onProgress(int run, TTask task, int percent) {
    if (run != run_)
        return;
    OnJobProgress(task, percent);
}

void TProgressPage::BStopClick() {
    StopJob(tr("The job was stopped by the user"));
}

void TProgressPage::StopJob(const QString& why) {
    if (!running_ || stopping_)
        return;
    stopping_ = true;
    WriteLogLine(why);
    stop_->setEnabled(false);
    stop_->setText(tr("Stopping…"));
    stop_->setAccessibleName(tr("Stopping…"));
    runner_.stop();
}

TLocateAnswer TProgressPage::AskFileLocation(QString& path, const QString& caption,
                                             const QString& filter) {
    QWidget* top = window();
    // The question is never hidden behind a minimized window.
    if (top->isMinimized())
        top->showNormal();
    top->raise();
    top->activateWindow();
    const QString chosen = ui::OpenFileName(top, caption, path, LocateFilters(filter));
    if (chosen.isEmpty()) {
        const qsizetype slash =
            std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
        path = path.mid(slash + 1);
        return TLocateAnswer::Cancelled;
    }
    path = chosen;
    return TLocateAnswer::Chosen;
}

void TProgressPage::onFinished(int run, bool completed) {
    if (run != run_ || !running_)
        return;
    // A stop that came after the run's last check still counts: what the
    // run left is not taken as a finished job.
    const bool stopped = !completed || job_.Stopped;
    bool restart = false;
    if (stopped) {
        MarkTasksAborted();
    } else {
        OnJobProgress(TTask::End, 0);
    }
    TJobResult result = stopped ? TJobResult::Stopped : TJobResult::Done;
    if (verify_) {
        if (!stopped && verify_->Ran() && !verify_->Problems.empty())
            result = TJobResult::DoneWithProblems;
    } else if (restore_) {
        result = FinishRestore(job_, restart);
    } else {
        result = FinishBackup(job_, backupRequest_, settings_, values_);
    }
    // The tasks of a check that found problems are not shown as passed.
    if (verify_ && result == TJobResult::DoneWithProblems) {
        for (int row = 0; row < TaskCount(); ++row) {
            if (StateAt(row) == TTaskState::Executed)
                setState(row, TTaskState::Problems);
        }
    }
    const QStringList summary = endSummary(stopped, result);
    summary_->setPlainText(summary.join(QLatin1Char('\n')));
    summary_->setVisible(!summary.isEmpty());
    copiesLock_.reset();
    showBar(BarMode::Off);
    stop_->setEnabled(false);
    stop_->setText(tr("St&op"));
    stop_->setAccessibleName(tr("Stop"));
    stopping_ = false;
    running_ = false;
    if (restart && !stopped) {
        ui::ShowBox(ui::ProgramCaption(), RestartMessage(), ui::MsgIcon::Question,
                    ui::MsgButtons::Ok, window());
        QString message;
        if (Restart && !Restart(message) && !message.isEmpty())
            ui::ShowNotice(message, window());
    }
    Q_EMIT jobEnded(!stopped);
}

QStringList TProgressPage::endSummary(bool stopped, TJobResult result) {
    if (verify_)
        return verify_->SummaryLines();
    QStringList lines;
    // The error that stopped the job, also when its finish step failed after
    // a run that went well; a stop by the user has none.
    if ((stopped || result == TJobResult::Stopped) && !job_.ErrorText.isEmpty()) {
        lines << tr("The job stopped on an error:");
        for (const QString& line : job_.ErrorText.split(QLatin1Char('\n')))
            lines << QStringLiteral("  ") + line;
    }
    const QStringList problems = job_.ProblemLines();
    if (!problems.isEmpty()) {
        lines << (stopped ? tr("Problems before it stopped: %1") : tr("Done with problems: %1"))
                     .arg(problems.size());
        for (const QString& line : problems)
            lines << QStringLiteral("  ") + line;
    }
    return lines;
}
