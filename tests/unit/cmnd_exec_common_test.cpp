// The refusal helper of the command executors.
#include <gtest/gtest.h>

#include "cmnd_exec_common.h"
#include "msg_processor.h"

namespace {

// A refusal ends the executor with false and its code where the caller asked for it; a caller
// that asked for no code gets the refusal all the same.
TEST(ExecRefusal, ReportsItsCodeWhereAskedAndNeedsNoPlace)
{
    for (int code : {USER_ERR_ILLEGAL_PARAM, USER_ERR_UNSUPPORTED, USER_ERR_SAT_NO_CHECK_CONDITION}) {
        int user_err = -1;
        EXPECT_FALSE(Fail(code, &user_err)) << code;
        EXPECT_EQ(user_err, code);
        EXPECT_FALSE(Fail(code, nullptr)) << code;
    }
}

} // namespace
