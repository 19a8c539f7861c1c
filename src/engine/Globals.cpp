/*
 * Builds the one ProcessValues at the first call of Values.
 */
#include "engine/Globals.h"

namespace vdl {

ProcessValues& Values() {
    static ProcessValues values;
    return values;
}

} // namespace vdl
