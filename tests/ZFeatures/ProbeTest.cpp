/*
 * Prints the keypoint count and a 64-bit hash of the keypoints detected in one generated texture;
 * it asserts nothing, so runs are compared by their output.
 */
#include <gtest/gtest.h>
#include "ZFeatures/detectors/LoweSift.h"
#include "FeatureTestImages.h"
#include <cstdio>
#include <cstring>
TEST(Probe, Hash){
  FeatureTest::Raster a(400, 500);
  FeatureTest::texture(a, 77, 300, 0);
  LoweSift s; uint64_t h = 1469598103934665603ull; int n = 0;
  for (auto p = s.DetectRows(a.image, 0); p; p = p->next, ++n) {
    double v[5] = {p->row, p->column, p->scale, p->orientation, p->response};
    const unsigned char *b = reinterpret_cast<const unsigned char*>(v);
    // Hashes the raw bytes of five doubles, so even a last-bit difference shows.
    for (int i = 0; i < 40; ++i) h = (h ^ b[i]) * 1099511628211ull;
    for (int i = 0; i < 36; ++i) h = (h ^ p->descriptor[i]) * 1099511628211ull;
  }
  printf("HASH %d %016llx\n", n, (unsigned long long)h);
}
