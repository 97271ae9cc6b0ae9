loop start
#include ":/Shader/Tests/include_loop.fsh"
loop end