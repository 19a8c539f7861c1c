#pragma once
// The QApplication of the service tests, and helpers to act on the modal
// windows the real services open.

#include <QString>
#include <QWidget>
#include <functional>

namespace uitest {

// Runs `act` on the first modal window that appears while the code after
// this call runs (checked every 20 ms, for up to 5 s); `act` must close it.
void OnNextModal(std::function<void(QWidget*)> act);

} // namespace uitest
