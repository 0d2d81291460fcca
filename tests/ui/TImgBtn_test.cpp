#include "ui/TImgBtn.h"

#include <gtest/gtest.h>
