#pragma once
// "Delete old copies": asks how many of the newest full copies to keep and
// shows, while the number changes, which copies go (whole chains, oldest
// first, see PlanForget) and which chains stay though they have no full copy.

#include "jobs/Copies.h"

#include <QDialog>

class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;

class TForgetDialog : public QDialog {
    Q_OBJECT

public:
    TForgetDialog(const TCopyTable& table, QWidget* parent = nullptr);

    int Keep() const;
    // The plan for the number shown.
    const TForgetPlan& Plan() const { return plan_; }

    QLabel* LKeep;
    QSpinBox* SEKeep;
    QLabel* LForget;
    QListWidget* LBForget;
    QLabel* LForgetKept;
    QPushButton* BForgetDelete;
    QPushButton* BForgetCancel;

private:
    void showPlan();

    const TCopyTable& table_;
    TForgetPlan plan_;
};
