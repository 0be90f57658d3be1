// `stashwick status` against a fake daemon.
#include <gmock/gmock.h>

#include "harness/cli_test.h"
