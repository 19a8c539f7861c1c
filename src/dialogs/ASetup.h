#pragma once
// TASetup: the archiver editor ("Settings of the archiver"). It edits the
// fields of one archiver; "Close" (or Enter) accepts them when they pass the
// checks against the table they will go into, "Cancel" and Esc drop them.

#include "settings/Archivers.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TASetup : public QDialog {
    Q_OBJECT
public:
    explicit TASetup(QWidget* parent = nullptr);

    // Prepares the editor: the fields, the table they are checked against and
    // whether a new archiver is being added (else the table's current entry
    // is the one being edited). The accepted flag is reset.
    void Start(const TArchiverEditor& editor, const TArchiverTable& table, bool isNew);
    // The fields shown, and what they hold now.
    void SetFields(const TArchiverEditor& editor);
    TArchiverEditor Editor() const;
    bool Accepted() const { return accepted_; }

    // "Close": the first failing check shows its error and the editor stays
    // open; otherwise it is accepted and closes. True when accepted.
    bool BACloseClick();
    void BACancelClick();
    void CBUnPackClick();
    void BPBrowseClick();
    void BUBrowseClick();
    void BHelpClick();

private:
    const TArchiverTable* table_ = nullptr;
    bool isNew_ = true;
    bool accepted_ = false;

    QLineEdit* EAType_ = nullptr;
    QLineEdit* EAPath_ = nullptr;
    QPushButton* BPBrowse_ = nullptr;
    QCheckBox* CBUnPack_ = nullptr;
    QLabel* LUAPath_ = nullptr;
    QLineEdit* EUAPath_ = nullptr;
    QPushButton* BUBrowse_ = nullptr;
    QLineEdit* EAExt_ = nullptr;
    QLineEdit* EAPack_ = nullptr;
    QLineEdit* EAUnPack_ = nullptr;
    QLineEdit* EAFilelist_ = nullptr;
};
