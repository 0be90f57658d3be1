// The program's spine as a user meets it: help, version, parser errors.
#include <gmock/gmock.h>

#include "harness/cli_test.h"
