// The scale quantizer: degree lists of built-in scales and Scala tunings, and
// the snapping rule with its tie-breaking.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "settings/quantize.hpp"
#include "settings/snap_region.hpp"
#include "support/alloc_counter.hpp"

namespace lumerand {
namespace {

// Pitch classes become fractions of an octave, so 1.0 is twelve semitones and 7 becomes 7/12. The
// results are compared with EXPECT_EQ, so the quantizer has to arrive at exactly the same floats.
std::vector<float> semitones(std::initializer_list<int> classes) {
  std::vector<float> out;
  for (int k : classes) out.push_back(static_cast<float>(k) / 12.0f);
  return out;
}

// The same octave unit as semitones(), starting from cents: 600 gives 0.5. These lists are also
// compared exactly, so dividing in another way, such as multiplying by 1/1200, could differ in the
// last bit.
std::vector<float> fractions_of_1200(std::initializer_list<float> cents) {
  std::vector<float> out;
  for (float c : cents) out.push_back(c / 1200.0f);
  return out;
}

// Copies the range from begin() to end() into a vector, so that EXPECT_EQ compares length, order
// and values at once and prints both lists on failure.
std::vector<float> listed(const DegreeList& list) { return {list.begin(), list.end()}; }

// The last entry of cents is the period and the entries before it are the degrees; the root degree
// 0 is implied and not listed. So {100, 200, 1200} means degrees 0, 100 and 200 repeating every
// 1200 cents.
Quantize scala(std::vector<float> cents) {
  Quantize q;
  q.scale = Scale::Scala;
  q.tuning = Tuning{"test", std::move(cents)};
  return q;
}

// The root counts in semitones. It does not change the degree list; the snapping tests pass it on
// separately as root / 12.
Quantize builtin(Scale scale, uint8_t root = 0) {
  Quantize q;
  q.scale = scale;
  q.root = root;
  return q;
}

// Also the expected list wherever a Scala quantizer has no tuning, or one whose period is not a
// positive finite number.
const std::vector<float> kChromaticDegrees = semitones({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});

// The period is in the unit of the degrees, where 1 is 1200 cents.
struct DegreesCase {
  std::string name;
  Quantize quantize;
  std::vector<float> degrees;
  float period;
};

TEST(QuantizeDegrees, FillsTheListAndReturnsThePeriod) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<DegreesCase> cases = {
      {"chromatic", builtin(Scale::Chromatic), kChromaticDegrees, 1},
      {"major", builtin(Scale::Major), semitones({0, 2, 4, 5, 7, 9, 11}), 1},
      {"minor", builtin(Scale::Minor), semitones({0, 2, 3, 5, 7, 8, 10}), 1},
      {"harmonic minor", builtin(Scale::HarmonicMinor), semitones({0, 2, 3, 5, 7, 8, 11}), 1},
      {"dorian", builtin(Scale::Dorian), semitones({0, 2, 3, 5, 7, 9, 10}), 1},
      {"phrygian", builtin(Scale::Phrygian), semitones({0, 1, 3, 5, 7, 8, 10}), 1},
      {"lydian", builtin(Scale::Lydian), semitones({0, 2, 4, 6, 7, 9, 11}), 1},
      {"mixolydian", builtin(Scale::Mixolydian), semitones({0, 2, 4, 5, 7, 9, 10}), 1},
      {"pentatonic major", builtin(Scale::PentatonicMajor), semitones({0, 2, 4, 7, 9}), 1},
      {"pentatonic minor", builtin(Scale::PentatonicMinor), semitones({0, 3, 5, 7, 10}), 1},
      {"blues", builtin(Scale::Blues), semitones({0, 3, 5, 6, 7, 10}), 1},
      {"whole tone", builtin(Scale::WholeTone), semitones({0, 2, 4, 6, 8, 10}), 1},
      {"major ignores the root", builtin(Scale::Major, 7), semitones({0, 2, 4, 5, 7, 9, 11}), 1},
      {"scala without a tuning", builtin(Scale::Scala), kChromaticDegrees, 1},
      {"a tuning under a built-in scale is ignored",
       [] {
         // Starts from a usable tuning and changes only the scale, so degrees 0 and 0.5 would show
         // up if the tuning were still read.
         Quantize q = scala({600, 1200});
         q.scale = Scale::Major;
         return q;
       }(),
       semitones({0, 2, 4, 5, 7, 9, 11}), 1},
      {"tuning 100 200 1200", scala({100, 200, 1200}), fractions_of_1200({0, 100, 200}), 1},
      {"repeated degrees kept once", scala({700, 700, 1200}), fractions_of_1200({0, 700}), 1},
      {"zero, negative and too high entries dropped", scala({-100, 0, 500, 1300, 1200}),
       fractions_of_1200({0, 500}), 1},
      {"unsorted entries are sorted", scala({900, 300, 600, 1200}), fractions_of_1200({0, 300, 600, 900}),
       1},
      {"NaN and infinite entries dropped", scala({nan, inf, 400, 1200}), fractions_of_1200({0, 400}), 1},
      {"empty tuning", scala({}), kChromaticDegrees, 1},
      {"period zero", scala({100, 0}), kChromaticDegrees, 1},
      {"negative period", scala({100, -1200}), kChromaticDegrees, 1},
      {"NaN period", scala({100, nan}), kChromaticDegrees, 1},
      {"infinite period", scala({100, inf}), kChromaticDegrees, 1},
      {"a twelfth as the only entry", scala({1902}), {0.0f}, 1902.0f / 1200.0f},
  };
  for (const DegreesCase& c : cases) {
    SCOPED_TRACE(c.name);
    DegreeList list;
    EXPECT_EQ(c.quantize.degrees(list), c.period);
    EXPECT_EQ(listed(list), c.degrees);
  }
}

TEST(QuantizeDegrees, ReadsOnlyTheFirst128EntriesButTakesThePeriodFromTheLast) {
  // 200 entries of 1..200 cents against a period of 12000 cents: entries 1 to
  // 128 become degrees, 129 to 199 are not read, the 200th sets the period.
  std::vector<float> cents;
  // Pushes 199 entries; the period added after the loop is the 200th.
  for (int i = 1; i < 200; ++i) cents.push_back(static_cast<float>(i));
  cents.push_back(12000);
  DegreeList list;
  EXPECT_EQ(scala(cents).degrees(list), 10.0f);
  // The implied root plus the 128 entries read, so the last index is 128 and holds 128 cents.
  ASSERT_EQ(list.count, 129u);
  EXPECT_EQ(list.values[0], 0.0f);
  EXPECT_EQ(list.values[128], 128.0f / 1200.0f);
}

// Both fills give five degrees, so a list that was appended to instead of restarted would hold
// ten.
TEST(QuantizeDegrees, DiscardsThePreviousContent) {
  DegreeList list;
  scala({100, 200, 300, 400, 1200}).degrees(list);
  builtin(Scale::PentatonicMajor).degrees(list);
  EXPECT_EQ(listed(list), semitones({0, 2, 4, 7, 9}));
}

TEST(QuantizeDegrees, FillingAllocatesNothing) {
  std::vector<float> cents(300, 5.0f);
  for (size_t i = 0; i < cents.size(); ++i) cents[i] = static_cast<float>(300 - i);
  const Quantize tuning = scala(cents);
  const Quantize major = builtin(Scale::Major);
  DegreeList list;
  // Created only after both quantizers and the list exist, because building the tuning's vector
  // allocates and must not be counted.
  test::AllocationCounter counter;
  tuning.degrees(list);
  major.degrees(list);
  EXPECT_EQ(counter.count(), 0u);
}

// v and expected are in octaves, with the root included in both.
struct SnapCase {
  std::string name;
  Quantize quantize;
  float v;
  float expected;
};

// Worked case for a root above the voltage: root 12 is 1.0, so 0.05 lies 0.95 below it, in the
// period that starts at 0. Within that period 0.05 is nearer to 0 than to 2/12, so it snaps to 0.
TEST(SnapToScale, MovesToTheNearestDegreeWithTiesUpToThePeriodThenDown) {
  const std::vector<SnapCase> cases = {
      {"tie between two degrees goes to the lower", scala({600, 1200}), 0.25f, 0.0f},
      {"tie with the next period goes to the period", scala({600, 1200}), 0.75f, 1.0f},
      {"second period", scala({600, 1200}), 1.3f, 1.5f},
      {"below the root snaps in the period below", builtin(Scale::Chromatic), -0.1f, -1.0f / 12.0f},
      {"near the period snaps up to it", builtin(Scale::Chromatic), 0.96f, 1.0f},
      {"just below zero snaps to zero", builtin(Scale::Chromatic), -0.04f, 0.0f},
      {"on a degree stays", builtin(Scale::Chromatic), 0.5f, 0.5f},
      {"root shifts the scale", builtin(Scale::Major, 2), 0.49f, 0.5f},
      {"root above the voltage", builtin(Scale::Major, 12), 0.05f, 0.0f},
      {"root of an octave repeats the scale", builtin(Scale::Major, 12), 0.1f, 2.0f / 12.0f},
      {"a twelfth period", scala({1902}), 2.0f, 1902.0f / 1200.0f},
      {"a twelfth period, low half", scala({1902}), 0.7f, 0.0f},
      {"negative octaves", builtin(Scale::Major), -2.95f, -3.0f},
  };
  for (const SnapCase& c : cases) {
    SCOPED_TRACE(c.name);
    DegreeList list;
    const float period = c.quantize.degrees(list);
    EXPECT_FLOAT_EQ(snap_to_scale(c.v, list, period, static_cast<float>(c.quantize.root) / 12.0f),
                    c.expected);
  }
}

// The rule as written: the next period's start, then every degree in order,
// a later one replacing the best only when strictly nearer.
float snap_by_linear_scan(float v, const DegreeList& degrees, float period, float root) {
  // floor rather than truncation keeps u at or above 0 for voltages below the root too. For -0.1
  // with period 1 and root 0, k is -1 and u is 0.9, which is nearest to 11/12 and gives -1/12.
  const float k = std::floor((v - root) / period) * period;
  const float u = v - root - k;
  // Starting from the period is what lets it win ties: with degrees 0 and 0.5, u = 0.75 is 0.25
  // from both 0.5 and 1, and 0.5 does not replace 1.
  float best = period;
  float distance = std::fabs(period - u);
  for (float d : degrees) {
    // Degrees come in ascending order, so the strict comparison leaves a tie between two of them
    // with the lower: u = 0.25 stays at 0 instead of moving to 0.5.
    if (std::fabs(d - u) < distance) {
      best = d;
      distance = std::fabs(d - u);
    }
  }
  // The grouping matters, since float addition is not associative and the test compares for
  // equality. A different order of the sum could change the last bit.
  return (root + k) + best;
}

TEST(SnapToScale, AgreesBitForBitWithTheLinearScan) {
  std::mt19937 rng(11);
  std::vector<Quantize> quantizers = {builtin(Scale::Chromatic), builtin(Scale::WholeTone, 3),
                                      scala({600, 1200}),  // exact ties at 0.25 and 0.75
                                      scala({100, 100.00001f, 100.00002f, 1200}),  // near-equal degrees
                                      scala({1e-6f, 2e-6f, 1200}), scala({1902}), scala({1199.9999f, 1200})};
  for (int i = 0; i < 20; ++i) {
    std::vector<float> cents;
    // Up to 140 entries, so some tunings can exceed the 128 that are read. The last random value
    // acts as the period; if it is zero or negative, the chromatic fallback is tested instead.
    const int count = 1 + static_cast<int>(rng() % 140);
    for (int c = 0; c < count; ++c) cents.push_back(std::uniform_real_distribution<float>(-50, 2000)(rng));
    quantizers.push_back(scala(cents));
  }
  const float specials[] = {0.0f, 0.25f, 0.75f, -0.25f, 1.0f, -1.0f, 100.0f / 1200.0f, 1e-7f, -1e-7f,
                            std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), 3e38f};
  for (const Quantize& q : quantizers) {
    DegreeList list;
    const float period = q.degrees(list);
    // 255 is the largest root the type holds and shifts the scale by 21.25 octaves, which makes
    // rounding in v - root more noticeable.
    for (uint8_t root : {uint8_t{0}, uint8_t{7}, uint8_t{255}}) {
      const float r = static_cast<float>(root) / 12.0f;
      auto check = [&](float v) {
        const float expected = snap_by_linear_scan(v, list, period, r);
        const float got = snap_to_scale(v, list, period, r);
        // NaN compares unequal even to itself, so it needs its own check. Infinite results still
        // go through the equality below.
        if (std::isnan(expected)) {
          EXPECT_TRUE(std::isnan(got)) << v;
        } else {
          ASSERT_EQ(got, expected) << "v " << v << " root " << int{root};
        }
      };
      // Shifted by the root so that values such as 0.25 and 0.75 keep their place relative to the
      // scale and still hit its ties.
      for (float v : specials) check(v + r);
      for (int i = 0; i < 3000; ++i) check(std::uniform_real_distribution<float>(-25.0f, 25.0f)(rng));
      // Exactly between neighbouring candidates, where the tie rules decide.
      for (std::size_t i = 0; i < list.count; ++i) {
        // The last degree's upper neighbour is the period, so the midpoint there tests the tie
        // that goes up.
        const float next = i + 1 < list.count ? list.values[i + 1] : period;
        check(r + (list.values[i] + next) * 0.5f);
        // The same midpoint one period lower, which takes the floor step through a different
        // period.
        check(r - period + (list.values[i] + next) * 0.5f);
      }
    }
  }
}

// Each of these inputs leaves nothing to snap to, and the voltage must come back unchanged to the
// bit: a list with no degrees, or a period that is zero, negative or NaN.
TEST(SnapToScale, LeavesTheVoltageAloneWithoutDegreesOrPeriod) {
  DegreeList empty;
  EXPECT_EQ(snap_to_scale(0.37f, empty, 1.0f, 0.0f), 0.37f);
  DegreeList list;
  builtin(Scale::Chromatic).degrees(list);
  EXPECT_EQ(snap_to_scale(0.37f, list, 0.0f, 0.0f), 0.37f);
  EXPECT_EQ(snap_to_scale(0.37f, list, -1.0f, 0.0f), 0.37f);
  EXPECT_EQ(snap_to_scale(0.37f, list, std::numeric_limits<float>::quiet_NaN(), 0.0f), 0.37f);
}

TEST(SnapToScale, EveryResultIsADegreeOfSomePeriod) {
  DegreeList list;
  const float period = scala({150, 380, 720, 1000, 1200}).degrees(list);
  const float root = 5.0f / 12.0f;
  for (float v = -7.0f; v < 7.0f; v += 0.013f) {
    const float snapped = snap_to_scale(v, list, period, root);
    // Snapping moves by at most half the largest gap (340 cents here).
    EXPECT_LE(std::fabs(snapped - v), 170.0f / 1200.0f + 1e-4f) << v;
    // Reduces the result to its place within one period. The small addition before floor keeps a
    // value rounded just below a period's start from being counted in the period beneath.
    const float within = snapped - root - std::floor((snapped - root) / period + 1e-4f) * period;
    // The period counts as a degree because it is the root of the next period.
    bool on_degree = std::fabs(within - period) < 1e-4f;
    for (float d : list) on_degree = on_degree || std::fabs(within - d) < 1e-4f;
    EXPECT_TRUE(on_degree) << v << " -> " << snapped;
  }
}

}  // namespace
}  // namespace lumerand

namespace lumerand {
namespace {

// Every input inside a snap region must snap to exactly the region's value,
// up to the very edges; and regions must be wide enough to be worth keeping.
TEST(SnapRegion, EveryInputInsideSnapsToTheSameBits) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> volts(-12.0f, 12.0f);
  std::vector<Quantize> quantizers = {builtin(Scale::Chromatic), builtin(Scale::Major, 5),
                                      builtin(Scale::Blues, 200), scala({600, 1200}),
                                      scala({1902}), scala({100, 100.0001f, 700, 1200}),
                                      scala({0.001f, 1200}), scala({30, 60, 1e6f})};
  for (int i = 0; i < 6; ++i) {  // random tunings
    std::vector<float> cents;
    const int count = 1 + static_cast<int>(rng() % 20);
    for (int c = 0; c < count; ++c) cents.push_back(std::uniform_real_distribution<float>(-100, 2500)(rng));
    // The period is drawn apart from the degrees and is at least 50 cents, so these tunings do not
    // fall back to the chromatic scale.
    cents.push_back(std::uniform_real_distribution<float>(50, 2400)(rng));
    quantizers.push_back(scala(cents));
  }
  // These three counts keep the test from passing emptily: regions that were all empty, or that
  // rejected every probe, would otherwise skip the checks below.
  int regions_with_room = 0;
  int holding_their_input = 0;
  int probes = 0;
  for (const Quantize& q : quantizers) {
    DegreeList list;
    const float period = q.degrees(list);
    const float root = static_cast<float>(q.root) / 12.0f;
    for (int i = 0; i < 2000; ++i) {
      const float v = volts(rng);
      const SnapRegion region = snap_region(v, list, period, root);
      // Checked before empty regions are skipped, because the snapped value must be right even
      // when there is no region to reuse.
      ASSERT_EQ(region.snapped, snap_to_scale(v, list, period, root));
      // Written as a negation so that NaN bounds are skipped along with empty regions.
      if (!(region.low < region.high)) continue;
      ++regions_with_room;
      holding_their_input += region.contains(v);
      // The first float inside each edge, where rounding is most likely to tip the snap to a
      // neighbour, and one random point between them.
      const float edges[] = {std::nextafter(region.low, region.high), std::nextafter(region.high, region.low),
                             std::uniform_real_distribution<float>(region.low, region.high)(rng)};
      for (const float inside : edges) {
        // The promise covers only what contains() accepts. With adjacent bounds, for example,
        // nextafter from low already lands on high.
        if (!region.contains(inside)) continue;
        ++probes;
        ASSERT_EQ(snap_to_scale(inside, list, period, root), region.snapped)
            << "v " << v << " inside " << inside << " region " << region.low << ".." << region.high;
      }
    }
  }
  // Regions exist for nearly every input of the usable scales.
  EXPECT_GT(regions_with_room, 20000);
  // Multiplying before dividing keeps the integer arithmetic from rounding 99/100 to 0.
  EXPECT_GT(holding_their_input, regions_with_room * 99 / 100);
  EXPECT_GT(probes, 50000);
}

// 0.3 is 3.6 semitones, so it snaps to 4, and the region runs between the midpoints to the
// neighbouring degrees, 3.5 and 4.5 semitones.
TEST(SnapRegion, SpansTheDegreesCatchmentAndIsEmptyWithoutAQuantizer) {
  DegreeList list;
  const float period = builtin(Scale::Chromatic).degrees(list);
  const SnapRegion region = snap_region(0.3f, list, period, 0.0f);
  EXPECT_FLOAT_EQ(region.snapped, 4.0f / 12.0f);
  EXPECT_NEAR(region.low, 3.5f / 12.0f, 1e-4f);
  EXPECT_NEAR(region.high, 4.5f / 12.0f, 1e-4f);
  EXPECT_TRUE(region.contains(0.3f));

  const SnapRegion top = snap_region(0.99f, list, period, 0.0f);  // the period wins
  EXPECT_EQ(top.snapped, 1.0f);
  EXPECT_NEAR(top.low, 11.5f / 12.0f, 1e-4f);
  // The region ends at the period itself, not half a semitone above it. An input just over 1.0
  // also snaps to 1.0, but as degree 0 of the next period.
  EXPECT_NEAR(top.high, 1.0f, 1e-4f);

  const DegreeList empty;
  // Without degrees the voltage passes through unchanged, and the region must not contain even its
  // own input, since any other voltage would give a different result.
  const SnapRegion none = snap_region(0.3f, empty, 1.0f, 0.0f);
  EXPECT_EQ(none.snapped, 0.3f);
  EXPECT_FALSE(none.contains(0.3f));
  EXPECT_FALSE(snap_region(std::numeric_limits<float>::quiet_NaN(), list, period, 0.0f).contains(0.3f));
}

}  // namespace
}  // namespace lumerand
