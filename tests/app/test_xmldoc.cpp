/*
 * Builds a root with two children and checks the exact CRLF-separated text GetDocument returns.
 */
#include "app/CXmlDoc.h"
#include <gtest/gtest.h>
TEST(Smoke, Build) {
  CXmlDoc d;
  ASSERT_TRUE(d.AddElement(u"config"));
  ASSERT_TRUE(d.AddChildElement(u"a"));
  ASSERT_TRUE(d.AddChildElement(u"b"));
  EXPECT_EQ(d.GetDocument(), u"<config>\r\n<a/>\r\n<b/>\r\n</config>\r\n");
}
