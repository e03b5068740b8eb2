#include "images/image.h"
// The loaders are written here.
