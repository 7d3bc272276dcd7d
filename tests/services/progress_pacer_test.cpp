#include <gtest/gtest.h>

#include "services/progress_pacer.h"

using namespace vel;

TEST(ProgressPacer, DrawsTheFirstReportStartsAndEndsAndThenOneAnInterval) {
  qint64 now = 1000;
  TProgressPacer pacer([&] { return now; });
  struct Step {
    qint64 advance;
    bool always, drawn;
  } const steps[] = {
      {0, false, true},                                 // the first report
      {1, false, false},  {10, false, false},           // 11 ms after it
      {18, false, false},                               // 29 ms
      {1, false, true},                                 // 30 ms: drawn, the interval restarts
      {5, false, false},  {0, true, true},              // a start or an end always
      {29, false, false}, {TProgressPacer::kIntervalMs, false, true},
  };
  for (const Step& s : steps) {
    now += s.advance;
    EXPECT_EQ(pacer.Due(s.always), s.drawn) << "at " << now;
  }
}
