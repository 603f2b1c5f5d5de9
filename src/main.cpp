/*
 * Sets up the run frame and MsgProcessor before processCmdLine handles the arguments.
 */
#include "cmd_wrap.h"
#include "msg_processor.h"
#include "run_frame.h"

int main(int argc, char** argv)
{
    SetUpRunFrame();
    MsgProcessor::Init();
    processCmdLine(argc, argv);
    return 0;
}
