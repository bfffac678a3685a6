/*
 * Writes materials to JSON and reads them back, checking values, defaults, colour texts and error
 * messages. ToJson turns a material into a document, and FromJson returns a new material or a null
 * pointer with the reason in the error string. Colours travel as hex text through ColorToHex and
 * HexToColor, so they are exact only to 8 bits per channel, while floats and vectors must come
 * back equal.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/render/MaterialJson.h"

namespace {
TEST(MaterialJsonTest, RoundTripKeepsEveryProperty) {
  Material m("Brick");
  m.SetShaderName("Unlit");
  m.SetRenderQueue(3000);
  m.SetColor("_BaseColor", Color(1.0f, 0.5f, 0.0f, 1.0f));
  // An alpha below 1 adds a fourth pair of digits. 0.2, 0.4 and 0.6 times 255 are 51, 102 and 153,
  // or 33, 66 and 99 in hex; the alpha 0.5 rounds from 127.5 to 128, or 80.
  m.SetColor("_FogColor", Color(0.2f, 0.4f, 0.6f, 0.5f));
  m.SetFloat("_Smoothness", 0.3f);
  m.SetVector("_ImpactOrigin", Vector4(1.0f, -2.0f, 3.5f, 0.0f));

  nlohmann::ordered_json j = MaterialJson::ToJson(m);
  EXPECT_EQ(j["colors"]["_BaseColor"], "#FF8000");
  EXPECT_EQ(j["colors"]["_FogColor"], "#33669980");
  EXPECT_EQ(j["floats"]["_Smoothness"].dump(), "0.3");  // written short, not as the float's full expansion

  std::string error;
  // Going through text tests what a file would hold, including how numbers are printed, and not
  // just the document in memory.
  MaterialPtr back = MaterialJson::FromJson(nlohmann::json::parse(j.dump()), error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->Name(), "Brick");
  EXPECT_EQ(back->ShaderName(), "Unlit");
  EXPECT_EQ(back->RenderQueue(), 3000);
  Color base = back->GetColor("_BaseColor");
  EXPECT_FLOAT_EQ(base.x, 1.0f);
  EXPECT_NEAR(base.y, 0.5f, 1.0f / 255.0f);  // 8 bits per channel
  EXPECT_FLOAT_EQ(base.w, 1.0f);
  EXPECT_NEAR(back->GetColor("_FogColor").w, 0.5f, 1.0f / 255.0f);
  EXPECT_FLOAT_EQ(back->GetFloat("_Smoothness"), 0.3f);
  EXPECT_EQ(back->GetVector("_ImpactOrigin"), Vector4(1.0f, -2.0f, 3.5f, 0.0f));
  // A second write must give the same text although 0.5 came back as 128/255: that value rounds to
  // 128 again, so repeated saves do not drift.
  EXPECT_EQ(MaterialJson::ToJson(*back).dump(), j.dump());
}

TEST(MaterialJsonTest, AllFieldsAreOptional) {
  std::string error;
  MaterialPtr m = MaterialJson::FromJson(nlohmann::json::object(), error);
  // The message is streamed so that a refusal says why, and the test stops here because the lines
  // below dereference the pointer.
  ASSERT_TRUE(m) << error;
  EXPECT_EQ(m->ShaderName(), "Lit");
  EXPECT_EQ(m->RenderQueue(), 2000);
  EXPECT_TRUE(m->Colors().empty());
}

TEST(MaterialJsonTest, ColourTexts) {
  struct Case {
    const char* text;
    bool ok;
    Color expect;
  };
  const Case cases[] = {
      {"#000000", true, Color(0, 0, 0, 1)},
      {"#FFFFFF", true, Color(1, 1, 1, 1)},
      {"#ff000080", true, Color(1, 0, 0, 128 / 255.0f)},
      {"#00FF00", true, Color(0, 1, 0, 1)},
      {"#FFF", false, {}},      // short form is not a material colour
      {"FF0000", false, {}},    // no '#'
      {"#GG0000", false, {}},   // not hex
      {"#FF00000", false, {}},  // 7 digits
      {"", false, {}},
  };
  for (const Case& c : cases) {
    // 9 lies outside the range of a colour, so a channel that a successful parse forgot to write
    // fails the comparison.
    Color out(9.0f);
    EXPECT_EQ(MaterialJson::HexToColor(c.text, out), c.ok) << c.text;
    if (c.ok) {
      for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], c.expect[i], 1e-6f) << c.text;
    }
  }
  EXPECT_EQ(MaterialJson::ColorToHex(Color(1, 1, 1, 1)), "#FFFFFF");
  // 2 is clamped to FF and -1 to 00, 0.5 becomes 80, and alpha 0 is written as 00 because leaving
  // it out would mean opaque.
  EXPECT_EQ(MaterialJson::ColorToHex(Color(2, -1, 0.5f, 0)), "#FF008000");  // clamped, alpha kept when not opaque
}

TEST(MaterialJsonTest, ErrorsNameTheField) {
  struct Case {
    const char* json;
    const char* field;
  };
  // Wrong types, short or mixed vectors, a fractional queue and an empty shader name are all
  // refused. A key that is not known, such as "colour", is an error too, although a missing key is
  // fine.
  const Case cases[] = {
      {R"({"colors": {"_BaseColor": "red"}})", "cube.colors._BaseColor"},
      {R"({"colors": {"_BaseColor": 12}})", "cube.colors._BaseColor"},
      {R"({"colors": ["#FFFFFF"]})", "cube.colors"},
      {R"({"floats": {"_Smoothness": "high"}})", "cube.floats._Smoothness"},
      {R"({"vectors": {"_Origin": [1]}})", "cube.vectors._Origin"},
      {R"({"vectors": {"_Origin": [1, 2, "x"]}})", "cube.vectors._Origin"},
      {R"({"renderQueue": 1.5})", "cube.renderQueue"},
      {R"({"shader": ""})", "cube.shader"},
      {R"({"name": 4})", "cube.name"},
      {R"({"colour": {}})", "cube.colour"},
      {R"([1, 2])", "cube"},
  };
  for (const Case& c : cases) {
    std::string error;
    // The last argument names the root of the path in the message, so a nested field reads as
    // "cube.colors._BaseColor".
    EXPECT_FALSE(MaterialJson::FromJson(nlohmann::json::parse(c.json), error, "cube")) << c.json;
    // rfind from position 0 tests for a prefix. The colon makes the path end there, so
    // "cube.colors" does not pass for an error about "cube.colors._BaseColor".
    EXPECT_EQ(error.rfind(std::string(c.field) + ":", 0), 0u) << c.json << " gave " << error;
  }
}
}  // namespace
