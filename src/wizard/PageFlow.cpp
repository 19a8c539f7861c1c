/*
 * Keeps the wizard's page flow as a state machine whose only output is view_. ChooseAction and
 * ShowPage work from the start state, a started job moves the flow to running and then finished,
 * and Prev returns it to the start. An event the current state does not allow returns without a
 * change. CanNext, CanStart and CanPrev also read the enabled flags that earlier events left in
 * view_, so those flags are part of the rules.
 */
#include "wizard/PageFlow.h"

TPageFlow::TPageFlow(bool startAvailable) : startAvailable_(startAvailable) {
    setButton(TButton::BHelp, true, true);
    setButton(TButton::BSettings, true, true);
    setButton(TButton::BPrev, true, false);
    setButton(TButton::BCancel, true, true);
    setButton(TButton::BClose, false, false);
    setButton(TButton::BMin, false, false);
    showActionButtons(true);
}

// Exactly one of "Next >" and "Start" is visible afterwards. The profile list follows action_, so
// a new action must be stored before this call.
void TPageFlow::showActionButtons(bool nextVisible) {
    view_.ProfilesBoxEnabled = action_ == TBaseAction::ExpressPack;
    setButton(TButton::BNext, nextVisible, nextVisible);
    setButton(TButton::BStart, !nextVisible, !nextVisible && startAvailable_);
}

// Leaving the start page only enables "< Prev" here; the caller sets the new page and state
// itself.
void TPageFlow::showStartPage(bool visible) {
    if (visible) {
        view_.Page = TPage::Start;
        state_ = TFlowState::Start;
    }
    view_[TButton::BPrev].Enabled = !visible;
}

void TPageFlow::ChooseAction(TBaseAction action) {
    if (state_ != TFlowState::Start)
        return;
    action_ = action;
    showActionButtons(action != TBaseAction::ExpressPack);
    view_.Focus = TFocus::Keep;
}

bool TPageFlow::CanNext() const {
    return state_ == TFlowState::Start && action_ != TBaseAction::ExpressPack &&
           view_[TButton::BNext].Enabled;
}

bool TPageFlow::CanStart() const {
    const bool express = state_ == TFlowState::Start && action_ == TBaseAction::ExpressPack;
    return (express || state_ == TFlowState::Backup || state_ == TFlowState::Restore) &&
           view_[TButton::BStart].Enabled;
}

bool TPageFlow::CanPrev() const {
    return state_ != TFlowState::Start && state_ != TFlowState::ProgressRunning &&
           view_[TButton::BPrev].Enabled;
}

void TPageFlow::ShowPage(TPage page) {
    if (state_ != TFlowState::Start)
        return;
    switch (page) {
    case TPage::Backup:
    case TPage::Restore:
        state_ = page == TPage::Backup ? TFlowState::Backup : TFlowState::Restore;
        view_.Page = page;
        showActionButtons(false);
        showStartPage(false);
        // Read after showActionButtons(false) has set the flag: without startAvailable_, "Start"
        // shows disabled and "< Prev" takes the focus.
        view_.Focus = view_[TButton::BStart].Enabled ? TFocus::BStart : TFocus::BPrev;
        break;
    case TPage::Manager:
        // "Next >" stays in its place, disabled: the manager starts no job.
        state_ = TFlowState::Manager;
        view_.Page = page;
        view_[TButton::BNext].Enabled = false;
        showStartPage(false);
        view_.Focus = TFocus::BPrev;
        break;
    case TPage::Start:
    case TPage::Progress:
        break;
    }
}

// No flag in view_ covers this event, so startAvailable_ is tested directly; CanStart gets it
// through the flag of "Start".
bool TPageFlow::CanVerify() const {
    return startAvailable_ && state_ == TFlowState::Manager;
}

void TPageFlow::VerifyStarted() {
    if (CanVerify())
        showProgress();
}

void TPageFlow::JobStarted() {
    if (CanStart())
        showProgress();
}

void TPageFlow::showProgress() {
    state_ = TFlowState::ProgressRunning;
    view_.Page = TPage::Progress;
    setButton(TButton::BHelp, true, false);
    setButton(TButton::BSettings, true, false);
    setButton(TButton::BPrev, true, false);
    // Visibility is left alone: "Start" stays shown after a backup or restore, and hidden after a
    // check begun on the manager page.
    view_[TButton::BStart].Enabled = false;
    setButton(TButton::BCancel, false, false);
    // "Close" waits for the end of the program's first job.
    setButton(TButton::BClose, true, jobEndedOnce_);
    setButton(TButton::BMin, true, true);
    view_.Focus = TFocus::Page;
}

void TPageFlow::JobEnded() {
    if (state_ != TFlowState::ProgressRunning)
        return;
    // Never cleared again: "Close" is disabled during the first job, but showProgress() enables it
    // from the second job on.
    jobEndedOnce_ = true;
    state_ = TFlowState::ProgressFinished;
    setButton(TButton::BHelp, true, true);
    setButton(TButton::BSettings, true, true);
    setButton(TButton::BPrev, true, true);
    setButton(TButton::BClose, true, true);
    setButton(TButton::BMin, false, false);
    view_.Focus = TFocus::BPrev;
}

void TPageFlow::Prev() {
    if (!CanPrev())
        return;
    // Tested before showStartPage(true) overwrites state_. Only the progress page swaps "Cancel"
    // for "Close", so only it has to swap them back.
    if (state_ == TFlowState::ProgressFinished) {
        setButton(TButton::BCancel, true, true);
        setButton(TButton::BClose, false, false);
    }
    const bool express = action_ == TBaseAction::ExpressPack;
    showActionButtons(!express);
    showStartPage(true);
    if (!express)
        view_.Focus = TFocus::BNext;
    else
        view_.Focus = view_[TButton::BStart].Enabled ? TFocus::BStart : TFocus::ProfilesBox;
}
