first line
  #include "Tests/include_leaf.fsh"
#include ":/Shader/Tests/include_leaf.fsh"
#include ":/Shader/Tests/missing.fsh"
#include "/etc/hostname"
#include ":/Shader/../Shader/Tests/include_leaf.fsh"
#include ":/Shader/Tests/include_loop.fsh"
// #include ":/Shader/Tests/include_leaf.fsh"
last line