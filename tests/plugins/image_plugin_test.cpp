// The `image` plugin's bounds: a picture whose header declares more pixels
// than the limit is refused before it is decoded, and decoding never holds
// up the main thread. The pictures are made here: a PNG of one bit per pixel,
// all black, compresses to a few kilobytes whatever size it declares.
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include <array>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "plugins/image_decoding.h"
#include "plugins/image_plugin.h"
#include "shell/glib_ptr.h"
#include "support/headless_app.h"
#include "support/scratch_directory.h"

namespace quorvin {
namespace {

using nlohmann::json;

std::uint32_t crc32_of(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void append_u32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void append_chunk(std::string& out, std::string_view type, std::string_view data) {
  append_u32(out, static_cast<std::uint32_t>(data.size()));
  const std::string typed = std::string(type) + std::string(data);
  out += typed;
  append_u32(out, crc32_of(typed));
}

// A complete, valid PNG of `width` x `height` black pixels, one bit each:
// the decoder really can decode it, so only the limit stands between it and
// the memory the declared size needs.
Bytes black_png(std::uint32_t width, std::uint32_t height) {
  std::string ihdr;
  append_u32(ihdr, width);
  append_u32(ihdr, height);
  ihdr += std::string("\x01\x00\x00\x00\x00", 5);  // 1 bit, greyscale, deflate, no filter choice, no interlace
  gobject_ptr<GZlibCompressor> compressor(g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_ZLIB, 9));
  gobject_ptr<GOutputStream> memory(g_memory_output_stream_new_resizable());
  gobject_ptr<GOutputStream> compressing(g_converter_output_stream_new(memory.get(), G_CONVERTER(compressor.get())));
  // Each row: the filter byte, then the row's bits, all zero.
  const std::string row(1 + (std::size_t{width} + 7) / 8, '\0');
  for (std::uint32_t y = 0; y < height; ++y) {
    EXPECT_TRUE(g_output_stream_write_all(compressing.get(), row.data(), row.size(), nullptr, nullptr, nullptr));
  }
  EXPECT_TRUE(g_output_stream_close(compressing.get(), nullptr, nullptr));
  auto* compressed = G_MEMORY_OUTPUT_STREAM(memory.get());
  const std::string idat(static_cast<const char*>(g_memory_output_stream_get_data(compressed)),
                         g_memory_output_stream_get_data_size(compressed));
  std::string png("\x89PNG\r\n\x1a\n", 8);
  append_chunk(png, "IHDR", ihdr);
  append_chunk(png, "IDAT", idat);
  append_chunk(png, "IEND", "");
  return Bytes(png.begin(), png.end());
}

// A small JPEG (8 x 8 grey) made by the same library the plugin decodes with,
// its frame header then changed to declare `width` x `height`.
Bytes grey_jpeg_declaring(std::uint16_t width, std::uint16_t height) {
  gobject_ptr<GdkPixbuf> pixbuf(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 8, 8));
  gdk_pixbuf_fill(pixbuf.get(), 0x808080FF);
  gchar* raw = nullptr;
  gsize size = 0;
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf.get(), &raw, &size, "jpeg", nullptr, nullptr));
  gchar_ptr owned(raw);
  Bytes jpeg(reinterpret_cast<const std::uint8_t*>(raw), reinterpret_cast<const std::uint8_t*>(raw) + size);
  // The baseline frame header: FF C0, length (2), precision (1), height (2),
  // width (2).
  for (std::size_t at = 2; at + 9 < jpeg.size(); ++at) {
    if (jpeg[at] == 0xFF && jpeg[at + 1] == 0xC0) {
      jpeg[at + 5] = static_cast<std::uint8_t>(height >> 8);
      jpeg[at + 6] = static_cast<std::uint8_t>(height & 0xFF);
      jpeg[at + 7] = static_cast<std::uint8_t>(width >> 8);
      jpeg[at + 8] = static_cast<std::uint8_t>(width & 0xFF);
      return jpeg;
    }
  }
  ADD_FAILURE() << "the JPEG has no baseline frame header";
  return jpeg;
}

// Holds the plugin's background work back until the test lets it go, then
// runs it on threads of its own.
class HeldBackWork {
 public:
  ~HeldBackWork() {
    for (auto& thread : threads_) thread.join();
  }

  BackgroundRunner runner() {
    return [this](std::function<void()> work) {
      std::lock_guard lock(mutex_);
      held_.push_back(std::move(work));
    };
  }

  std::size_t held() {
    std::lock_guard lock(mutex_);
    return held_.size();
  }

  void release() {
    std::lock_guard lock(mutex_);
    for (auto& work : held_) threads_.emplace_back(std::move(work));
    held_.clear();
  }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> held_;
  std::vector<std::thread> threads_;
};

void run_with_image_plugin(const std::function<void(const AppHandle&)>& scenario, ImagePluginOptions options = {}) {
  std::vector<std::unique_ptr<Plugin>> plugins;
  plugins.push_back(make_core_image_plugin(std::move(options)));
  testing::HeadlessApp::run(scenario, std::move(plugins));
}

// Whether the command succeeded, and its JSON answer or failure text.
std::pair<bool, json> outcome(const InvokeResponse& answer) {
  return {answer.kind != InvokeResponse::Kind::Failure, json::parse(answer.json_text)};
}

std::pair<bool, json> call_and_wait(const AppHandle& app, const std::string& command, InvokeBody body) {
  return outcome(testing::call_command_and_wait(app, "image", command, std::move(body)));
}

TEST(ImageLimits, APictureDeclaredPastThePixelLimitIsRefusedFromItsHeader) {
  const testing::ScratchDirectory scratch("quorvin-image-limits");
  const std::string dir = scratch.path().string();
  // Just one column past the limit, from a file.
  const Bytes just_past = black_png(8193, 8192);
  const std::string just_past_path = dir + "/just-past.png";
  std::ofstream(just_past_path, std::ios::binary)
      .write(reinterpret_cast<const char*>(just_past.data()), static_cast<std::streamsize>(just_past.size()));
  // The reported picture: 12000 x 12000, a few kilobytes here.
  const Bytes wall = black_png(12000, 12000);
  EXPECT_LT(wall.size(), 64u * 1024) << "the fixture is meant to be small";

  struct Case {
    std::string name;
    std::string command;
    InvokeBody body;
    std::string expected;
  };
  const Case cases[] = {
      {"PNG as the raw body", "from_bytes", wall,
       "the image is too large: 12000x12000 pixels, more than the limit of 67108864 (8192x8192)"},
      {"PNG as a JSON array", "from_bytes", json{{"bytes", wall}},
       "the image is too large: 12000x12000 pixels, more than the limit of 67108864 (8192x8192)"},
      {"JPEG", "from_bytes", grey_jpeg_declaring(12000, 9000),
       "the image is too large: 12000x9000 pixels, more than the limit of 67108864 (8192x8192)"},
      {"PNG file one column past the limit", "from_path", json{{"path", just_past_path}},
       "the image is too large: 8193x8192 pixels, more than the limit of 67108864 (8192x8192)"},
  };
  run_with_image_plugin([&](const AppHandle& app) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      auto [ok, value] = call_and_wait(app, c.command, c.body);
      EXPECT_FALSE(ok);
      EXPECT_EQ(value, c.expected);
    }
    // Nothing was kept for the refused pictures: the next image is the
    // page's first.
    auto [ok, rid] = call_and_wait(app, "from_bytes", black_png(2, 2));
    EXPECT_TRUE(ok) << rid;
    EXPECT_EQ(rid, 1);
  });
}

TEST(ImageLimits, PicturesWithinTheLimitStillDecode) {
  run_with_image_plugin([](const AppHandle& app) {
    struct Case {
      std::string name;
      Bytes bytes;
      json size;
      std::array<std::uint8_t, 4> first_pixel;
    };
    const Case cases[] = {
        // No alpha channel in either: every pixel comes out opaque.
        {"one-bit PNG", black_png(300, 200), {{"width", 300}, {"height", 200}}, {0, 0, 0, 255}},
        {"JPEG", grey_jpeg_declaring(8, 8), {{"width", 8}, {"height", 8}}, {128, 128, 128, 255}},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      auto [ok, rid] = call_and_wait(app, "from_bytes", c.bytes);
      ASSERT_TRUE(ok) << rid;
      EXPECT_EQ(call_and_wait(app, "size", json{{"rid", rid}}).second, c.size);
      auto pixels = testing::call_command_and_wait(app, "image", "rgba", json{{"rid", rid}});
      ASSERT_EQ(pixels.bytes.size(), c.size["width"].get<std::size_t>() * c.size["height"].get<std::size_t>() * 4);
      for (std::size_t i = 0; i < 4; ++i) {
        // JPEG is lossy: a grey stays within a step or two of itself.
        EXPECT_NEAR(pixels.bytes[i], c.first_pixel[i], 2) << "channel " << i;
      }
    }
  });
}

TEST(ImageLimits, ACallMadeDuringALargeDecodeAnswersAtOnce) {
  HeldBackWork work;
  ImagePluginOptions options;
  options.run_in_background = work.runner();
  run_with_image_plugin(
      [&](const AppHandle& app) {
        // The largest picture allowed: 64 megapixels.
        auto large = testing::start_command(app, "image", "from_bytes", black_png(8192, 8192));
        EXPECT_EQ(work.held(), 1u) << "the decode was not handed to the background";

        // While it waits, the page's other calls answer on the spot.
        const json two_pixels = {{"rgba", {255, 0, 0, 255, 0, 0, 255, 128}}, {"width", 2}, {"height", 1}};
        auto made = testing::call_command_with_body(app, "image", "new", two_pixels);
        ASSERT_NE(made.kind, InvokeResponse::Kind::Failure) << made.json_text;
        const json small = json::parse(made.json_text);
        auto size = testing::call_command_with_body(app, "image", "size", json{{"rid", small}});
        EXPECT_EQ(json::parse(size.json_text), json({{"width", 2}, {"height", 1}}));
        // Only now, after those answers, is the large one known to be open.
        EXPECT_FALSE(large->answer_so_far().has_value()) << "the large picture was decoded on the main thread";

        work.release();
        // The decode runs meanwhile; the main thread still answers.
        auto again = testing::call_command_with_body(app, "image", "size", json{{"rid", small}});
        EXPECT_EQ(json::parse(again.json_text), json({{"width", 2}, {"height", 1}}));

        auto answer = large->wait();
        ASSERT_TRUE(answer.has_value());
        auto [ok, rid] = outcome(*answer);
        ASSERT_TRUE(ok) << rid;
        EXPECT_EQ(call_and_wait(app, "size", json{{"rid", rid}}).second, json({{"width", 8192}, {"height", 8192}}));
      },
      std::move(options));
}

}  // namespace
}  // namespace quorvin
