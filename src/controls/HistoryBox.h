#pragma once
// A combo box that shows a history list (THistoryList) and stays in step with
// it: the list is the state, the box shows it.

class QComboBox;
class THistoryList;

// Shows `list` in `box`: the box follows every change of the list (its
// entries, the chosen entry, the text), and typing in an editable box sets
// the list's text. Typing never completes inline and never adds an entry:
// entries come through the history rules only. What choosing an entry does
// differs from box to box and is left to the caller (QComboBox::activated).
void BindHistoryBox(QComboBox* box, THistoryList& list);
// Shows the list's chosen entry and text in `box` now, without signals of
// the box (for a box whose list was changed while its signals were held).
void ShowHistoryList(QComboBox* box, const THistoryList& list);
