#pragma once
// The wizard's pages and the bottom row of buttons as plain data: which page
// shows, which buttons are shown and enabled, and where the focus goes, for
// each event of the page flow. The window applies a view; the rules live here
// so that they can be checked without a window.

#include "settings/Settings.h"

#include <array>

enum class TPage { Start, Backup, Restore, Manager, Progress };

enum class TFlowState { Start, Backup, Restore, Manager, ProgressRunning, ProgressFinished };

// The bottom row, in its order.
enum class TButton { BHelp, BSettings, BPrev, BNext, BStart, BCancel, BClose, BMin };
inline constexpr int ButtonCount = 8;

// Where the focus goes after an event.
enum class TFocus {
    Keep,        // unchanged
    BPrev,       // "< Prev"
    BNext,       // "Next >"
    BStart,      // "Start"
    ProfilesBox, // the profile list of the start page
    Page,        // the first control of the page shown
};

struct TButtonView {
    bool Visible = false;
    bool Enabled = false;
    bool operator==(const TButtonView&) const = default;
};

struct TFlowView {
    TPage Page = TPage::Start;
    std::array<TButtonView, ButtonCount> Buttons{};
    bool ProfilesBoxEnabled = false;
    TFocus Focus = TFocus::Keep;

    const TButtonView& operator[](TButton b) const { return Buttons[static_cast<int>(b)]; }
    TButtonView& operator[](TButton b) { return Buttons[static_cast<int>(b)]; }
};

class TPageFlow {
public:
    // `startAvailable`: whether "Start" can run a job at all; without the
    // progress page it stays disabled wherever it shows.
    explicit TPageFlow(bool startAvailable);

    TFlowState State() const { return state_; }
    const TFlowView& View() const { return view_; }
    TBaseAction Action() const { return action_; }

    // A choice of the start page was clicked (or checked from the settings).
    void ChooseAction(TBaseAction action);
    // "Next >" passed its checks and shows the page of the chosen action.
    void ShowPage(TPage page);
    // "Start" passed its checks: the progress page shows the running job.
    void JobStarted();
    // The manager page's "Verify" started its check on the progress page.
    void VerifyStarted();
    // The job ended, completed or stopped.
    void JobEnded();
    // "< Prev": back to the start page.
    void Prev();

    // Closing asks first while a job runs.
    bool CloseNeedsQuestion() const { return state_ == TFlowState::ProgressRunning; }
    // Which events the buttons allow in the current state.
    bool CanNext() const;
    bool CanStart() const;
    // The manager page's "Verify" may start its check on the progress page.
    bool CanVerify() const;
    bool CanPrev() const;

private:
    void showProgress();
    void showActionButtons(bool nextVisible);
    void showStartPage(bool visible);
    void setButton(TButton b, bool visible, bool enabled) { view_[b] = {visible, enabled}; }

    bool startAvailable_;
    bool jobEndedOnce_ = false;
    TFlowState state_ = TFlowState::Start;
    TBaseAction action_ = TBaseAction::Pack;
    TFlowView view_;
};
