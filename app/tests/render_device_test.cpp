// The GPU check that decides whether the page's canvases are drawn on the
// processor: a device folder made for each case, with Mesa's switch beside.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/render_device.hpp"

namespace lumerand {
namespace {

namespace fs = std::filesystem;

// Turns each row into real files in a fresh temporary folder and asks draws_in_software about that
// folder, so the machine's own devices play no part. SetUp makes the folder, the test body fills
// it and TearDown removes it, so no row sees another's files. A last test passes a folder that
// does not exist.
struct DeviceCase {
  const char* name;
  std::vector<const char*> files;  // made in the device folder
  // Null in the rows that leave the answer to the device files alone.
  const char* libgl_always_software;
  bool software;
};

class DrawsInSoftware : public testing::TestWithParam<DeviceCase> {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "lumerand-dev-XXXXXX").string();
    // mkdtemp replaces the X's inside pattern itself, so dev_ can take the path only after the
    // call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dev_ = pattern;
  }
  void TearDown() override { fs::remove_all(dev_); }
  fs::path dev_;
};

TEST_P(DrawsInSoftware, OnlyWithoutAGpuDeviceOrWhenMesaIsToldTo) {
  for (const char* file : GetParam().files) {
    // A name such as dri/by-path/x needs its folders first, since ofstream creates only the file.
    fs::create_directories((dev_ / file).parent_path());
    std::ofstream(dev_ / file).put('\0');
  }
  EXPECT_EQ(draws_in_software(dev_, GetParam().libgl_always_software), GetParam().software) << GetParam().name;
}

// Every row with a switch value also has a render node, so only the switch can turn its answer to
// true: "1" and "True" do, "0" and "maybe" do not.
INSTANTIATE_TEST_SUITE_P(
    Devices, DrawsInSoftware,
    testing::Values(DeviceCase{"NoDevices", {}, nullptr, true},
                    DeviceCase{"CardWithoutRenderNode", {"dri/card0"}, nullptr, true},
                    DeviceCase{"EmptyDriFolder", {"dri/by-path/x"}, nullptr, true},
                    DeviceCase{"RenderNode", {"dri/card0", "dri/renderD128"}, nullptr, false},
                    DeviceCase{"Nvidia", {"nvidiactl", "nvidia0"}, nullptr, false},
                    DeviceCase{"NvidiaControlOnly", {"nvidiactl"}, nullptr, true},
                    DeviceCase{"MesaToldSoftware", {"dri/renderD128"}, "1", true},
                    DeviceCase{"MesaToldSoftwareInWords", {"dri/renderD128"}, "True", true},
                    DeviceCase{"MesaToldHardware", {"dri/renderD128"}, "0", false},
                    DeviceCase{"MesaSwitchUnreadable", {"dri/renderD128"}, "maybe", false}),
    [](const testing::TestParamInfo<DeviceCase>& info) { return std::string(info.param.name); });

TEST(DrawsInSoftwareFolder, AMissingDeviceFolderMeansSoftware) {
  EXPECT_TRUE(draws_in_software(fs::temp_directory_path() / "lumerand-no-such-dev", nullptr));
}

}  // namespace
}  // namespace lumerand
