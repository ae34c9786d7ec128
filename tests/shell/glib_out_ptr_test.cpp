/*
 * Checks that out_ptr lets a GLib-style call store its GError in an owning gerror_ptr, with small
 * functions that fail or succeed on demand and with a real GLib call.
 */
#include <gtest/gtest.h>

#include <string>

#include "shell/glib_ptr.h"

namespace quorvin {
namespace {

gboolean fail_with(const char* message, GError** error) {
  g_set_error_literal(error, G_FILE_ERROR, G_FILE_ERROR_NOENT, message);
  return FALSE;
}

gboolean succeed(GError** error) {
  (void)error;
  return TRUE;
}

TEST(GlibOutPtr, TheOwnerHoldsTheErrorOnceTheCallHasReturned) {
  gerror_ptr error;
  // The result is kept first, so that error is read in a later statement, when the temporaries of
  // this one are gone.
  const bool ok = fail_with("no such page", out_ptr(error));
  EXPECT_FALSE(ok);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(std::string(error->message), "no such page");
  EXPECT_EQ(error->code, G_FILE_ERROR_NOENT);
}

TEST(GlibOutPtr, ASuccessLeavesTheOwnerEmptyAndReleasesWhatItHeld) {
  gerror_ptr error(g_error_new_literal(G_FILE_ERROR, G_FILE_ERROR_FAILED, "an earlier failure"));
  // succeed writes nothing, so the earlier error must be dropped by out_ptr itself.
  EXPECT_TRUE(succeed(out_ptr(error)));
  EXPECT_EQ(error, nullptr);
}

TEST(GlibOutPtr, WorksWithAGlibFunction) {
  gerror_ptr error;
  gchar* contents = nullptr;
  if (!g_file_get_contents("/nonexistent/quorvin-out-ptr", &contents, nullptr, out_ptr(error))) {
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain, G_FILE_ERROR);
    EXPECT_EQ(error->code, G_FILE_ERROR_NOENT);
  } else {
    gchar_ptr owned(contents);
    ADD_FAILURE() << "read a file that does not exist";
  }
}

}  // namespace
}  // namespace quorvin
