// Patch texts that read: defaults of absent keys, object and array forms,
// tags anywhere, lenient forms of names, the default patch, the port writer,
// and patches written by Patch::to_json reading back as equal patches.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "settings/patch.hpp"

namespace lumerand {
namespace {

// Exercises Patch::from_json with texts that must be accepted, then Patch::to_json by reading its
// output back. The read helpers wrap one source, shape, route or output in the smallest valid
// patch, pass it through this function and hand back the parsed part, so each test states only the
// fragment it is about. On failure they record the error and return a default object, which keeps
// the test running. The later tests cover the nesting limit, the built-in patch and round trips.
Patch read_ok(const std::string& text) {
  Result<Patch> result = Patch::from_json(text);
  EXPECT_TRUE(result.ok()) << text << "\n" << (result.ok() ? "" : result.error());
  return result.ok() ? std::move(result).value() : Patch{};
}

// A patch whose only source is `source`.
Source read_source(const std::string& source) {
  const Patch patch = read_ok(R"({"sources":[)" + source + R"(],"outputs":[]})");
  EXPECT_EQ(patch.sources.size(), 1u) << source;
  // The count check above does not stop the test, so the empty case needs this fallback to avoid
  // indexing past the end.
  return patch.sources.empty() ? Source{} : patch.sources[0];
}

Shape read_shape(const std::string& shape) {
  // A source needs a rate as well as a shape, so a fixed one is filled in.
  return read_source(R"({"shape":)" + shape + R"(,"rate":["free",1]})").shape;
}

Route read_route(const std::string& route) {
  const Patch patch = read_ok(R"({"sources":[],"routes":[)" + route + R"(],"outputs":[]})");
  EXPECT_EQ(patch.routes.size(), 1u) << route;
  return patch.routes.empty() ? Route{} : patch.routes[0];
}

Output read_output(const std::string& output) {
  const Patch patch = read_ok(R"({"sources":[],"outputs":[)" + output + "]}");
  EXPECT_EQ(patch.outputs.size(), 1u) << output;
  return patch.outputs.empty() ? Output{} : patch.outputs[0];
}

TEST(PatchJson, EmptyPatchAndSkippedKeys) {
  // Only sources and outputs are required; routes and tempo may be absent, and keys may come in
  // any order. The last text is the array form, where routes are the second element.
  for (const char* text : {R"({"sources":[],"outputs":[]})",
                           R"({"sources":[],"outputs":[],"tempo":120,"name":"x"})",
                           R"( {"name":{"deep":[1,{"a":[null,true,"\u00e9"]}]},"outputs":[],"sources":[]} )",
                           // A skipped value is only checked for its syntax.
                           R"({"sources":[],"outputs":[],"x":"\ud800"})",
                           R"({"sources":[],"outputs":[],"x":"\udc00","y":{"\ud800\u0041":"\udfff\ud800"}})",
                           R"({"sources":[],"outputs":[],"x":1e999})",
                           R"({"sources":[],"outputs":[],"x":[-1e99999999999,0.5E+2147483648]})",
                           "[[],[],[]]"}) {
    const Patch patch = read_ok(text);
    EXPECT_TRUE(patch.sources.empty() && patch.routes.empty() && patch.outputs.empty()) << text;
    EXPECT_EQ(patch.tempo, 120.0f) << text;
  }
  EXPECT_EQ(read_ok("[[],[],[],90]").tempo, 90.0f);
  // An exponent beyond 31 bits gives zero when the digits are all zero or
  // the exponent is negative.
  EXPECT_EQ(read_ok(R"({"sources":[],"outputs":[],"tempo":0.0e99999999999})").tempo, 0.0f);
  const float tiny = read_ok(R"({"sources":[],"outputs":[],"tempo":-1.5e-99999999999})").tempo;
  EXPECT_EQ(tiny, 0.0f);
  // Negative zero compares equal to zero, so the sign needs its own check.
  EXPECT_TRUE(std::signbit(tiny));
  EXPECT_EQ(read_ok("\r\n\t{\"sources\" : [ ] ,\r\n \"outputs\":[],\"tempo\":-1.5e1}\n\n").tempo, -15.0f);
}

TEST(PatchJson, NumbersRoundToF32) {
  EXPECT_EQ(read_ok(R"({"sources":[],"outputs":[],"tempo":0.1})").tempo, 0.1f);
  // 16777217 is 2^24 + 1 and has no float of its own. It lies halfway between 16777216 and
  // 16777218 and goes to the even one.
  EXPECT_EQ(read_ok(R"({"sources":[],"outputs":[],"tempo":16777217})").tempo, 16777216.0f);
  // 1e39 fits a double but exceeds the largest float, about 3.4e38. It is read as infinity and not
  // refused.
  EXPECT_EQ(read_ok(R"({"sources":[],"outputs":[],"tempo":1e39})").tempo, std::numeric_limits<float>::infinity());
  EXPECT_EQ(read_ok(R"({"sources":[],"outputs":[],"tempo":-1e39})").tempo, -std::numeric_limits<float>::infinity());
  EXPECT_EQ(read_ok(R"({"sources":[],"outputs":[],"tempo":1e-400})").tempo, 0.0f);
  // 2^64 is one above the largest uint64_t, so it cannot pass through an integer on its way to
  // float.
  EXPECT_EQ(read_ok(R"({"sources":[],"outputs":[],"tempo":18446744073709551616})").tempo, 18446744073709551616.0f);
  EXPECT_EQ(read_ok(R"({"sources":[],"outputs":[],"tempo":-9223372036854775809})").tempo, -9223372036854775808.0f);
}

TEST(PatchJson, SourceDefaultsAndArrayForm) {
  const Source s = read_source(R"({"shape":{"kind":"sine"},"rate":{"mode":"free","hz":2}})");
  EXPECT_TRUE(s.enabled);
  EXPECT_EQ(s.shape.kind, Shape::Kind::Sine);
  EXPECT_EQ(s.rate.mode, Rate::Mode::Free);
  EXPECT_EQ(s.rate.hz, 2.0f);
  EXPECT_EQ(s.phase, 0.0f);
  // The defaults that are not zero matter most here: 0.5 for a, and 1 for spread and depth.
  EXPECT_EQ(s.a, 0.5f);
  EXPECT_EQ(s.b, 0.0f);
  EXPECT_EQ(s.spread, 1.0f);
  EXPECT_EQ(s.depth, 1.0f);
  EXPECT_EQ(s.offset, 0.0f);
  EXPECT_FALSE(s.unipolar);
  EXPECT_EQ(s.smooth, 0.0f);
  EXPECT_EQ(s.rough, 0.0f);
  EXPECT_EQ(s.bits, 0);

  // Every field by position; then only the required ones.
  const Source full = read_source(
      R"([false,["morph"],["sync",4],0.25,0.1,0.2,0.3,-0.5,0.6,true,0.7,0.8,255])");
  EXPECT_FALSE(full.enabled);
  EXPECT_EQ(full.shape.kind, Shape::Kind::Morph);
  EXPECT_EQ(full.rate.mode, Rate::Mode::Sync);
  EXPECT_EQ(full.rate.beats, 4.0f);
  EXPECT_EQ(full.phase, 0.25f);
  EXPECT_EQ(full.a, 0.1f);
  EXPECT_EQ(full.b, 0.2f);
  EXPECT_EQ(full.spread, 0.3f);
  EXPECT_EQ(full.depth, -0.5f);
  EXPECT_EQ(full.offset, 0.6f);
  EXPECT_TRUE(full.unipolar);
  EXPECT_EQ(full.smooth, 0.7f);
  EXPECT_EQ(full.rough, 0.8f);
  EXPECT_EQ(full.bits, 255);
  // Comparing with a default Source covers every field at once: only the shape and the rate may
  // differ from the defaults.
  Source expected;
  expected.shape.kind = Shape::Kind::Wander;
  expected.rate.hz = 3;
  EXPECT_EQ(read_source(R"([true,{"kind":"wander"},{"hz":3,"mode":"free"}])"), expected);
}

TEST(PatchJson, Shapes) {
  // The saw aliases leave the rest of the source as written.
  const Source saw = read_source(R"({"shape":{"kind":"sawDown"},"rate":["free",1],"depth":0.5})");
  EXPECT_EQ(saw.shape.kind, Shape::Kind::Saw);
  // The depth stays 0.5, not -0.5: an alias changes only the kind, and sawDown does not flip the
  // sign.
  EXPECT_EQ(saw.depth, 0.5f);
  EXPECT_EQ(read_shape(R"({"kind":"sawUp"})").kind, Shape::Kind::Saw);

  const Shape field = read_shape(R"({"kind":"field"})");
  EXPECT_EQ(field.kind, Shape::Kind::Field);
  EXPECT_EQ(field.motion, Motion::Drift);
  // The motion comes before the tag that gives it meaning, so a shape's values must be kept until
  // the kind is known.
  EXPECT_EQ(read_shape(R"({"motion":"cells","kind":"field"})").motion, Motion::Cells);
  EXPECT_EQ(read_shape(R"({"kind":"field","motion":{"rain":null}})").motion, Motion::Rain);
  EXPECT_EQ(read_shape(R"(["field","wave"])").motion, Motion::Wave);

  const Shape cv_in = read_shape(R"({"kind":"cvIn"})");
  EXPECT_EQ(cv_in.kind, Shape::Kind::CvIn);
  EXPECT_EQ(cv_in.channel, 0);
  EXPECT_EQ(read_shape(R"(["cvIn",7])").channel, 7);

  // Extra keys of a shape are skipped, whatever they hold.
  const Shape sine = read_shape(R"({"kind":"sine","a":3,"table":"x","motion":[1,2]})");
  // Sine is the default kind. Equality with an empty Shape shows that the stray table and motion
  // left no trace, although "x" is no valid table.
  EXPECT_EQ(sine, Shape{});

  const Shape drawn = read_shape(R"({"table":[0,0.5,-1,1e2],"kind":"drawn"})");
  EXPECT_EQ(drawn.kind, Shape::Kind::Drawn);
  EXPECT_EQ(drawn.table, (std::vector<float>{0, 0.5f, -1, 100}));
  // An empty table is accepted at this stage.
  EXPECT_EQ(read_shape(R"(["drawn",[]])").table, std::vector<float>{});
}

TEST(PatchJson, Rates) {
  const Rate sync = read_source(R"({"shape":["sine"],"rate":["sync", 4]})").rate;
  EXPECT_EQ(sync.mode, Rate::Mode::Sync);
  EXPECT_EQ(sync.beats, 4.0f);
  // beats belongs to the sync mode, so under free it is skipped and its wrong type does no harm.
  const Rate free = read_source(R"({"shape":["sine"],"rate":{"hz":0.5,"beats":"ignored","mode":"free"}})").rate;
  EXPECT_EQ(free.mode, Rate::Mode::Free);
  EXPECT_EQ(free.hz, 0.5f);
}

TEST(PatchJson, RouteTargets) {
  // The target has no object of its own in JSON: to, index and param lie among the route's keys
  // and are gathered into target.
  const Route output = read_route(R"({"from":0,"amount":1,"to":"output","index":3})");
  EXPECT_EQ(output.from, 0u);
  EXPECT_EQ(output.tap, 0u);
  EXPECT_EQ(output.amount, 1.0f);
  EXPECT_EQ(output.target.to, Target::To::Output);
  EXPECT_EQ(output.target.index, 3u);
  // The tag may also be a number, 1 for output and 0 for source.
  EXPECT_EQ(read_route(R"({"from":0,"amount":1,"to":1,"index":3})"), output);
  // Tag and fields anywhere among the route's own keys; unknown keys skipped.
  EXPECT_EQ(read_route(R"({"index":3,"x":{"y":[]},"to":"output","amount":1,"from":0})"), output);

  // The largest 64-bit index is accepted although there is no such source: reading does not check
  // that indices exist.
  const Route source = read_route(R"({"to":0,"param":"spread","index":5,"tap":3,"from":18446744073709551615,"amount":-2})");
  EXPECT_EQ(source.from, 18446744073709551615u);
  EXPECT_EQ(source.tap, 3u);
  EXPECT_EQ(source.amount, -2.0f);
  EXPECT_EQ(source.target.to, Target::To::Source);
  EXPECT_EQ(source.target.index, 5u);
  EXPECT_EQ(source.target.param, Param::Spread);
  EXPECT_EQ(read_route(R"({"from":1,"amount":1,"to":"source","index":0,"param":{"rough":null}})").target.param,
            Param::Rough);
}

TEST(PatchJson, OutputDefaults) {
  // cc is the only required key of an output.
  const Output o = read_output(R"({"cc":7})");
  EXPECT_TRUE(o.enabled);
  EXPECT_EQ(o.channel, 0);
  EXPECT_EQ(o.cc, 7);
  EXPECT_FALSE(o.fine);
  EXPECT_EQ(o.message, Message::Cc);
  EXPECT_TRUE(o.bipolar);
  EXPECT_EQ(o.offset, 0.0f);
  EXPECT_EQ(o.dest.kind, Dest::Kind::Midi);
  EXPECT_EQ(o.signal.kind, Signal::Kind::Routed);
  EXPECT_EQ(o.volts, (std::array<float, 2>{-5, 5}));
  EXPECT_EQ(o.threshold, 0.5f);
  EXPECT_EQ(o.gate_volts, 5.0f);
  EXPECT_FALSE(o.quantize.has_value());
  EXPECT_FALSE(o.hold.has_value());
  // For the optional fields an explicit null means the same as leaving the key out.
  EXPECT_EQ(read_output(R"({"cc":7,"quantize":null,"hold":null})"), o);
  // The positions are enabled, channel and cc, so the shortest array has to reach the third
  // element.
  EXPECT_EQ(read_output(R"([true,0,7])"), o);
  // The whole byte range is read, not just the 0 to 127 of a MIDI controller number.
  EXPECT_EQ(read_output(R"({"cc":255})").cc, 255);
}

TEST(PatchJson, OutputFields) {
  // Every field has a value other than its default, so a field that was not read would show up.
  // The port stands before its destination's kind, and its own type comes last, so neither may
  // depend on the tag coming first.
  const Output o = read_output(
      R"({"enabled":false,"channel":15,"cc":1,"fine":true,"message":{"bend":null},"bipolar":false,)"
      R"("offset":0.25,"dest":{"port":{"output":7,"header":2,"type":"expander"},"kind":"gate"},)"
      R"("signal":["clock",24],"volts":[0,10],"threshold":0.1,"gateVolts":8,)"
      R"("quantize":{"scale":{"major":null},"root":2},"hold":0.5})");
  EXPECT_FALSE(o.enabled);
  EXPECT_EQ(o.channel, 15);
  EXPECT_TRUE(o.fine);
  EXPECT_EQ(o.message, Message::Bend);
  EXPECT_FALSE(o.bipolar);
  EXPECT_EQ(o.offset, 0.25f);
  EXPECT_EQ(o.dest.kind, Dest::Kind::Gate);
  EXPECT_EQ(o.dest.port.type, Port::Type::Expander);
  EXPECT_EQ(o.dest.port.header, 2);
  EXPECT_EQ(o.dest.port.output, 7);
  EXPECT_EQ(o.signal.kind, Signal::Kind::Clock);
  EXPECT_EQ(o.signal.ppqn, 24.0f);
  EXPECT_EQ(o.volts, (std::array<float, 2>{0, 10}));
  EXPECT_EQ(o.threshold, 0.1f);
  EXPECT_EQ(o.gate_volts, 8.0f);
  ASSERT_TRUE(o.quantize.has_value());
  EXPECT_EQ(o.quantize->scale, Scale::Major);
  EXPECT_EQ(o.quantize->root, 2);
  EXPECT_FALSE(o.quantize->tuning.has_value());
  // An empty optional would not equal the number, so no separate check is needed.
  EXPECT_EQ(o.hold, 0.5f);

  // Ports by name, by number and as arrays.
  Port channel3;
  channel3.index = 3;
  Port expander;
  expander.type = Port::Type::Expander;
  expander.header = 2;
  expander.output = 7;
  // Each spelling must give the same port. In the last row index belongs to the other port type
  // and is skipped, so the expected expander port keeps its default index.
  const std::pair<const char*, Port> ports[] = {
      {R"({"type":"channel","index":3})", channel3}, {R"({"index":3,"type":0})", channel3},
      {R"(["channel",3])", channel3},                {R"([0,3])", channel3},
      {R"(["expander",2,7])", expander},             {R"({"type":1,"header":2,"output":7,"index":9})", expander},
  };
  for (const auto& [port, expected] : ports) {
    // The first literal is made a std::string because two character pointers cannot be added. The
    // cc is there only because it is required.
    const Output cv = read_output(std::string(R"({"cc":1,"dest":{"kind":"cv","port":)") + port + "}}");
    EXPECT_EQ(cv.dest.kind, Dest::Kind::Cv) << port;
    EXPECT_EQ(cv.dest.port, expected) << port;
  }
  EXPECT_EQ(read_output(R"({"cc":1,"dest":["midiNote"]})").dest.kind, Dest::Kind::MidiNote);
  // ppqn is read only for the clock signal, so a string is harmless here.
  EXPECT_EQ(read_output(R"({"cc":1,"signal":{"kind":"run","ppqn":"x"}})").signal.kind, Signal::Kind::Run);
  EXPECT_EQ(read_output(R"({"cc":1,"signal":{"kind":"reset"}})").signal.kind, Signal::Kind::Reset);
}

TEST(PatchJson, Quantizers) {
  const Output major = read_output(R"({"cc":1,"quantize":{"scale":"major"}})");
  ASSERT_TRUE(major.quantize.has_value());
  EXPECT_EQ(major.quantize->scale, Scale::Major);
  EXPECT_EQ(major.quantize->root, 0);
  EXPECT_FALSE(major.quantize->tuning.has_value());

  // The positions are scale, root and tuning, and the tuning is itself an array of name and cents.
  // The literal is raw, so the escapes in the name are decoded by the JSON reader.
  const Output scala = read_output(
      R"({"cc":1,"quantize":["scala",4,["Just \"5\" \u00e9",[386.3137,701.955,1200]]]})");
  ASSERT_TRUE(scala.quantize && scala.quantize->tuning);
  EXPECT_EQ(scala.quantize->scale, Scale::Scala);
  EXPECT_EQ(scala.quantize->root, 4);
  EXPECT_EQ(scala.quantize->tuning->name, "Just \"5\" \xc3\xa9");
  EXPECT_EQ(scala.quantize->tuning->cents, (std::vector<float>{386.3137f, 701.955f, 1200.0f}));
  // A tuning is read with any scale, not only scala, and its name may be left out.
  const Output unnamed = read_output(R"({"cc":1,"quantize":{"scale":"chromatic","tuning":{"cents":[100]}}})");
  ASSERT_TRUE(unnamed.quantize && unnamed.quantize->tuning);
  EXPECT_EQ(unnamed.quantize->tuning->name, "");
}

TEST(PatchJson, NestingLimit) {
  // The patch object is one level; 126 more arrays under a skipped key still
  // read (the error is about the missing field), 127 are one too many.
  const auto nested = [](int depth) {
    return R"({"x":)" + std::string(static_cast<size_t>(depth), '[') + std::string(static_cast<size_t>(depth), ']') + "}";
  };
  // 126 arrays plus the patch object make 127 levels, the most that are allowed. The column is the
  // closing brace: 5 + 2 * 126 + 1 = 258.
  const Result<Patch> deep = Patch::from_json(nested(126));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error(), "missing field `sources` at line 1 column 258");
  const Result<Patch> too_deep = Patch::from_json(nested(127));
  ASSERT_FALSE(too_deep.ok());
  // The error comes at the 127th opening bracket, after the five characters before the first: 5 +
  // 127 = 132.
  EXPECT_EQ(too_deep.error(), "recursion limit exceeded at line 1 column 132");
  // The same inside values set aside for a shape: the patch, the list, the
  // source and the shape are four levels, so the 124th array is one too many.
  const std::string shape = R"({"sources":[{"rate":["free",1],"shape":{"kind":"sine","x":)";
  // The brackets are never closed, which does not matter because the limit is hit first. Four
  // levels plus 123 arrays make 127, so the next one fails.
  const Result<Patch> aside = Patch::from_json(shape + std::string(200, '['));
  ASSERT_FALSE(aside.ok());
  EXPECT_EQ(aside.error(), "recursion limit exceeded at line 1 column " + std::to_string(shape.size() + 124));
  // A very deep text fails at the limit without exhausting the stack.
  const Result<Patch> deeper = Patch::from_json(R"({"x":)" + std::string(1000000, '['));
  ASSERT_FALSE(deeper.ok());
  EXPECT_EQ(deeper.error(), "recursion limit exceeded at line 1 column 132");
}

TEST(PatchJson, DefaultPatch) {
  const Patch patch = Patch::make_default();
  ASSERT_EQ(patch.sources.size(), 8u);
  ASSERT_EQ(patch.routes.size(), 8u);
  ASSERT_EQ(patch.outputs.size(), 64u);
  EXPECT_EQ(patch.tempo, 120.0f);
  using K = Shape::Kind;
  // These three arrays run parallel to the sources: entry i describes source i.
  const K kinds[8] = {K::Sine, K::Triangle, K::Saw, K::Square, K::SmoothRandom, K::SampleHold, K::Morph, K::Field};
  const float a[8] = {0.5f, 0.5f, 0.5f, 0.5f, 1, 1, 0, 0.5f};
  const float b[8] = {0, 0.5f, 0, 0, 1, 0, 0.5f, 0.3f};
  for (size_t i = 0; i < 8; ++i) {
    const Source& s = patch.sources[i];
    EXPECT_EQ(s.enabled, i < 2) << i;
    EXPECT_EQ(s.shape.kind, kinds[i]) << i;
    EXPECT_EQ(s.shape.motion, Motion::Drift) << i;
    EXPECT_EQ(s.rate.mode, Rate::Mode::Free) << i;
    // The rates rise in steps of 0.25 Hz, from 0.25 for the first source to 2 for the eighth.
    EXPECT_EQ(s.rate.hz, static_cast<float>(i + 1) * 0.25f) << i;
    EXPECT_EQ(s.a, a[i]) << i;
    EXPECT_EQ(s.b, b[i]) << i;
    EXPECT_EQ(s.phase, 0.0f);
    EXPECT_EQ(s.spread, 1.0f);
    EXPECT_EQ(s.depth, 1.0f);
    EXPECT_EQ(s.offset, 0.0f);
    EXPECT_FALSE(s.unipolar);
    EXPECT_EQ(s.smooth, 0.0f);
    EXPECT_EQ(s.rough, 0.0f);
    EXPECT_EQ(s.bits, 0);
    const Route& r = patch.routes[i];
    EXPECT_EQ(r.from, i);
    EXPECT_EQ(r.tap, 0u);
    EXPECT_EQ(r.amount, 1.0f);
    EXPECT_EQ(r.target.to, Target::To::Output);
    // Route i joins source i to output i, so outputs 8 to 63 have no route at first.
    EXPECT_EQ(r.target.index, i);
  }
  for (size_t j = 0; j < 64; ++j) {
    Output expected;
    expected.enabled = j < 2;
    // The controllers run from 16 to 79. Whole outputs are compared, so every other field must
    // still have its default.
    expected.cc = static_cast<uint8_t>(16 + j);
    EXPECT_EQ(patch.outputs[j], expected) << j;
  }
}

TEST(PatchJson, PortWriter) {
  Port port;
  port.index = 12;
  EXPECT_EQ(port.to_json(), R"({"type":"channel","index":12})");
  // The index stays 12 in the struct but is missing from the text below: only the fields of the
  // port's current type are written.
  port.type = Port::Type::Expander;
  port.header = 2;
  port.output = 7;
  EXPECT_EQ(port.to_json(), R"({"type":"expander","header":2,"output":7})");
}

// A patch with every shape, rate, destination, signal and message, odd
// numbers and a named tuning. Fields that a variant does not use keep their
// defaults, as in every patch that was read.
Patch varied_patch() {
  Patch patch = Patch::make_default();
  // Walks the kinds by number up to Wander, so a kind added after it would not be covered until
  // this bound is moved.
  for (int k = 0; k <= static_cast<int>(Shape::Kind::Wander); ++k) {
    Source s;
    s.shape.kind = static_cast<Shape::Kind>(k);
    if (s.shape.kind == Shape::Kind::Drawn) s.shape.table = {0.1f, -0.7f, 1e-8f};
    if (s.shape.kind == Shape::Kind::Field) s.shape.motion = Motion::Cells;
    if (s.shape.kind == Shape::Kind::CvIn) s.shape.channel = 3;
    // Odd kinds get the sync mode and even ones the free mode, so both are written with many
    // shapes.
    if (k % 2) {
      s.rate.mode = Rate::Mode::Sync;
      s.rate.beats = 0.333333343f;
    } else {
      s.rate.hz = 1e-3f;
    }
    // Losing this sign would not show when floats are compared, but it would in the text
    // comparison of the round trip.
    s.phase = -0.0f;
    // The largest float, and below it the smallest one above zero, must survive the trip through
    // text.
    s.a = 3.4028235e38f;
    s.b = 1e-45f;
    s.bits = static_cast<uint8_t>(k);
    s.unipolar = k % 3 == 0;
    patch.sources.push_back(s);
  }
  // A number too large for a float reads as infinity, so infinite values can occur in a patch and
  // must survive as well.
  patch.sources.back().depth = std::numeric_limits<float>::infinity();
  patch.sources.back().offset = -std::numeric_limits<float>::infinity();
  Route to_source;
  to_source.from = 18446744073709551615u;
  to_source.tap = 3;
  to_source.amount = -0.125f;
  // The order is to, index, param.
  to_source.target = {Target::To::Source, 9, Param::Rough};
  patch.routes.push_back(to_source);
  // Sixteen outputs, one for each pair of destination and signal. The enumerations are reached by
  // number, so this relies on destinations 2 and 3 being those with a port, and on signal 1 being
  // the one with a ppqn.
  for (int d = 0; d < 4; ++d) {
    for (int sig = 0; sig < 4; ++sig) {
      Output o;
      o.cc = 255;
      // Gives each output its own channel: 0 for the first pair, 3 * 4 + 3 = 15 for the last.
      o.channel = static_cast<uint8_t>(d * 4 + sig);
      o.message = static_cast<Message>(sig % 3);
      o.dest.kind = static_cast<Dest::Kind>(d);
      // Odd signals use an expander port and even ones a channel port, so both port forms occur
      // with both destinations.
      if (d >= 2 && sig % 2) {
        o.dest.port.type = Port::Type::Expander;
        o.dest.port.header = 6;
        o.dest.port.output = 7;
      } else if (d >= 2) {
        o.dest.port.index = 200;
      }
      o.signal.kind = static_cast<Signal::Kind>(sig);
      if (sig == 1) o.signal.ppqn = 96;
      if (sig == 2) o.hold = 0.75f;
      if (sig == 3) {
        Quantize q;
        q.scale = Scale::Scala;
        q.root = 11;
        // The name mixes a tab, quotes, a backslash, a UTF-8 letter and a control character, so
        // that writing and reading have to agree on every escape.
        q.tuning = Tuning{"tab\t \"quoted\" \\ \xc3\xa9 \x01", {111.7313f, 1200}};
        o.quantize = q;
      }
      o.volts = {-10, 1e20f};
      patch.outputs.push_back(o);
    }
  }
  patch.tempo = 87.5f;
  return patch;
}

TEST(PatchJson, WrittenPatchReadsBackEqual) {
  for (const Patch& patch : {Patch{}, Patch::make_default(), varied_patch()}) {
    const std::string text = patch.to_json();
    const Result<Patch> back = Patch::from_json(text);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_TRUE(back.value() == patch);
    // Writing the result again and comparing the text catches what equality lets through, such as
    // a zero that lost its sign.
    EXPECT_EQ(back.value().to_json(), text);
  }
}

TEST(PatchJson, WrittenFormUsesThePatchKeys) {
  Patch patch;
  Output o;
  o.cc = 3;
  o.dest.kind = Dest::Kind::Cv;
  o.dest.port.index = 4;
  patch.outputs.push_back(o);
  // Fields are written even when they hold their defaults, and empty optionals as null. The routed
  // signal has no ppqn, since that belongs to the clock alone.
  EXPECT_EQ(patch.to_json(),
            R"({"sources":[],"routes":[],"outputs":[{"enabled":true,"channel":0,"cc":3,"fine":false,)"
            R"("message":"cc","bipolar":true,"offset":0.0,"dest":{"kind":"cv","port":{"type":"channel","index":4}},)"
            R"("signal":{"kind":"routed"},"volts":[-5.0,5.0],"threshold":0.5,"gateVolts":5.0,"quantize":null,)"
            R"("hold":null}],"tempo":120.0})");
}

}  // namespace
}  // namespace lumerand
