#include "qvTiffImage.h"
