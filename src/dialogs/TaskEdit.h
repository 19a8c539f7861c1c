#pragma once
// TTaskEdit: the schedule's editing window ("Advanced..." on the "Schedule"
// tab). It edits trigger 0 of the program's task: the kind of run, the time
// of day, the days of the week of a weekly run, the day of the month of a
// monthly one and the date of a run once, and shows what the scheduler's
// status, the crontab line and the task's record will hold. "OK" checks the
// fields first: a field that does not make a trigger shows why beside it,
// takes the focus, and nothing is saved.

#include "settings/Schedule.h"

#include <QDate>
#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TTaskEdit : public QDialog {
    Q_OBJECT
public:
    explicit TTaskEdit(QWidget* parent = nullptr);

    // Shows `trigger` in the fields; `today` is the day a new trigger begins
    // and the first day a run once may have.
    void Start(const TTaskTrigger& trigger, const QDate& today);
    TTriggerForm Form() const;
    void SetForm(const TTriggerForm& form);
    // The trigger that "OK" accepted.
    const TTaskTrigger& Trigger() const { return trigger_; }

    // "OK": the checks; the first failing one shows its message beside its
    // field and focuses it. True when accepted.
    bool BOKClick();
    // The message shown beside a field, empty when none.
    QString FieldMessage(TTriggerFormCheck::TField field) const;

private:
    void enableFields();
    void showPreview();
    void showTrigger(const TTaskTrigger& t);
    void showCheck(const TTriggerFormCheck& check);
    QLabel* errorLabel(const char* name);

    QDate today_;
    TTaskTrigger trigger_;
    QComboBox* KindBox_ = nullptr;
    QLineEdit* TimeEdit_ = nullptr;
    QCheckBox* Weekday_[7] = {}; // by bit, 0 Sunday
    QLineEdit* DayEdit_ = nullptr;
    QLineEdit* DateEdit_ = nullptr;
    QLabel* errors_[5] = {}; // by field
    QLabel* LPreviewStatus_ = nullptr;
    QLabel* LPreviewCron_ = nullptr;
    QLabel* LPreviewRecord_ = nullptr;
    QPushButton* BOK_ = nullptr;
};
