#include "ZTools/ZTools.h"

#include <omp.h>

namespace ZTools {

int threadCount() { return omp_get_num_procs(); }
int coreCount() { return omp_get_num_procs(); }

} // namespace ZTools
