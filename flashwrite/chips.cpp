// The chip table lives in chips.h; this unit keeps the header compiled on
// its own.
#include "flashwrite/chips.h"
