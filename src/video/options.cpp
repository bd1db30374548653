#include "video/options.h"
