#include "entry/edit_field.h"
