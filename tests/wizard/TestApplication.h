#pragma once
// The one application object of the wizard's test program. Window tests need
// a QApplication and the job runner's tests any application; whichever test
// runs first creates it, so it is always a QApplication.

void EnsureApplication();
