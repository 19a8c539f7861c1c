/*
 * Shows what a plan from PlanForget would delete and lets the user change the number of full
 * copies to keep. Each change of SEKeep runs showPlan, which makes a new plan and rewrites the
 * list, the size, the notes and the state of the Delete button from it. The buttons only accept or
 * reject the dialog; no copy is deleted here. The table is held by reference, so it must outlive
 * the dialog and stay unchanged while it is open.
 */
#include "wizard/ForgetDialog.h"

#include "settings/Routines.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>

namespace {

// Counts chains, not copies: a chain of several copies adds 1. The constructor proposes to keep
// half of the result, rounded up: 5 gives (5 + 1) / 2 = 3, 4 gives 2, and 0 is raised to 1.
int fullCopies(const TCopyTable& table) {
    int count = 0;
    for (const TForgetPlan::TChain& chain : PlanForget(table, 1).Chains) {
        if (chain.Kind == TForgetPlan::TChainKind::Full)
            ++count;
    }
    return count;
}

} // namespace

TForgetDialog::TForgetDialog(const TCopyTable& table, QWidget* parent)
    : QDialog(parent), table_(table) {
    setObjectName(QStringLiteral("TForget"));
    setWindowTitle(tr("Delete old copies"));
    setModal(true);

    LKeep = new QLabel(tr("&Keep the newest full copies:"), this);
    LKeep->setObjectName(QStringLiteral("LKeep"));
    SEKeep = new QSpinBox(this);
    SEKeep->setObjectName(QStringLiteral("SEKeep"));
    // The lower bound means that PlanForget is never asked from here to keep fewer than one. The
    // range is set before the value, because a spin box cuts a value to the range it has at that
    // time.
    SEKeep->setRange(1, 9999);
    SEKeep->setAccessibleName(tr("Keep the newest full copies"));
    SEKeep->setAccessibleDescription(tr("Each with every copy based on it"));
    LKeep->setBuddy(SEKeep);
    // The older half of the full copies, the newest one at least, is
    // proposed: never everything.
    SEKeep->setValue(std::max(1, (fullCopies(table) + 1) / 2));

    LForget = new QLabel(this);
    LForget->setObjectName(QStringLiteral("LForget"));
    LBForget = new QListWidget(this);
    LBForget->setObjectName(QStringLiteral("LBForget"));
    LBForget->setAccessibleName(tr("Copies to delete"));
    LBForget->setMinimumSize(320, 160);
    LForget->setBuddy(LBForget);
    LForgetKept = new QLabel(this);
    LForgetKept->setObjectName(QStringLiteral("LForgetKept"));
    LForgetKept->setWordWrap(true);

    BForgetDelete = new QPushButton(tr("&Delete"), this);
    BForgetDelete->setObjectName(QStringLiteral("BForgetDelete"));
    BForgetDelete->setAccessibleName(tr("Delete"));
    // Push buttons in a dialog are auto-default unless told otherwise. With this off and Cancel as
    // the default, Enter does not start a deletion, even while Delete has the focus.
    BForgetDelete->setAutoDefault(false);
    connect(BForgetDelete, &QPushButton::clicked, this, &QDialog::accept);
    BForgetCancel = new QPushButton(tr("Cancel"), this);
    BForgetCancel->setObjectName(QStringLiteral("BForgetCancel"));
    BForgetCancel->setAccessibleName(tr("Cancel"));
    BForgetCancel->setDefault(true);
    connect(BForgetCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QGridLayout(this);
    layout->addWidget(LKeep, 0, 0);
    layout->addWidget(SEKeep, 0, 1);
    layout->addWidget(LForget, 1, 0, 1, 2);
    layout->addWidget(LBForget, 2, 0, 1, 2);
    layout->addWidget(LForgetKept, 3, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BForgetDelete);
    buttons->addWidget(BForgetCancel);
    layout->addLayout(buttons, 4, 0, 1, 2);
    layout->setColumnStretch(0, 1);

    setTabOrder(SEKeep, LBForget);
    setTabOrder(LBForget, BForgetDelete);
    setTabOrder(BForgetDelete, BForgetCancel);
    // Connected only now, when the widgets that showPlan writes to exist. The starting value was
    // set before the connection, so the first plan needs the direct call below.
    connect(SEKeep, &QSpinBox::valueChanged, this, &TForgetDialog::showPlan);
    showPlan();
}

int TForgetDialog::Keep() const {
    return SEKeep->value();
}

void TForgetDialog::showPlan() {
    plan_ = PlanForget(table_, Keep());
    const QStringList deleted = plan_.Deleted();
    std::int64_t size = 0;
    // Adds both archives of each copy the plan deletes; the descriptors' own sizes are not
    // included.
    for (const TCopyInfo& c : table_.Copies) {
        if (deleted.contains(c.Name))
            size += c.WindowsArchiveSize + c.PFilesArchiveSize;
    }
    LBForget->clear();
    LBForget->addItems(deleted);
    LForget->setText(deleted.isEmpty() ? tr("&Copies to delete: none")
                                       : tr("&Copies to delete: %1 (archives %2)")
                                             .arg(deleted.size())
                                             .arg(FormatMegabytes(size)));
    QStringList kept;
    // Gives one line for each chain that is not of the kind Full, naming its first copy and the
    // reason it stays. Without such chains the label is hidden and takes no room in the layout.
    for (const TForgetPlan::TChain& chain : plan_.Chains) {
        if (chain.Kind != TForgetPlan::TChainKind::Full)
            kept << tr("%1 is kept: %2.").arg(chain.Copies.first(), TForgetPlan::KeptReason(chain));
    }
    LForgetKept->setText(kept.join(u'\n'));
    LForgetKept->setVisible(!kept.isEmpty());
    BForgetDelete->setEnabled(!deleted.isEmpty());
}
