#include "screen/video_info.h"
