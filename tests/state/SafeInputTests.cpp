/*
 * These tests probe the limits that text and files must pass before they are parsed or read.
 * checkXml scans raw text for size, nesting and document types, parseXml applies such limits and
 * then builds the element tree, and the file functions accept only regular files up to a byte
 * limit. Most limits are tested from both sides, at the last accepted value and one beyond it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "state/SafeInput.h"
#include "tests/support/AudioFiles.h"

namespace si = bv::safe_input;

namespace
{
juce::Result check (const std::string& text, int maxDepth = si::maxXmlDepth, int64_t maxBytes = si::maxXmlBytes)
{
    return si::checkXml (text.data(), text.size(), maxBytes, maxDepth);
}

// nested (2) gives two opening tags followed by two closing ones, so the text is well-formed and
// only its depth can fail.
std::string nested (int depth)
{
    std::string s;
    for (int i = 0; i < depth; ++i)
        s += "<e a=\"1\">";
    for (int i = 0; i < depth; ++i)
        s += "</e>";
    return s;
}
}

TEST (SafeInput, DepthIsCountedOnElementsOnly)
{
    EXPECT_TRUE (check (nested (64)).wasOk());
    EXPECT_TRUE (check (nested (65)).failed());
    EXPECT_TRUE (check (nested (65)).getErrorMessage().contains ("deeper than 64"));

    // Self-closing tags, siblings, comments, CDATA, declarations and '>' or '/>' inside quoted
    // values do not add levels.
    const std::string flat = "<?xml version=\"1.0\"?><r>" + std::string (10000, ' ')
                             + "<a/><a/><!-- <b><b><b> --><![CDATA[<c><c><c>]]><d v=\"x>y\" w='/>'></d></r>";
    EXPECT_TRUE (check (flat, 2).wasOk());
    EXPECT_TRUE (check ("<r><s v=\"/>\"><t/></s></r>", 2).wasOk());
    // r is level 1, s is 2 and the open t is 3. If the quoted "/>" were taken as the end of s, t
    // would count as 2 and this would pass.
    EXPECT_TRUE (check ("<r><s v=\"/>\"><t></t></s></r>", 2).failed());
}

TEST (SafeInput, SizeAndDocumentTypesAreRefused)
{
    EXPECT_TRUE (check (std::string (1001, 'x'), 64, 1000).failed());
    // Plain x characters pass, so checkXml does not ask for well-formed XML; that is left to
    // parseXml.
    EXPECT_TRUE (check (std::string (1000, 'x'), 64, 1000).wasOk());
    EXPECT_TRUE (check ("<!DOCTYPE r [<!ENTITY a \"b\">]><r/>").failed());
    EXPECT_TRUE (check ("<r><!ENTITY a \"b\"></r>").failed());

    juce::String error;
    EXPECT_EQ (si::parseXml ("<r>", &error), nullptr);
    EXPECT_TRUE (error.isNotEmpty());
    EXPECT_EQ (si::parseXml (juce::String (nested (200)), &error), nullptr);
    EXPECT_TRUE (error.contains ("deeper"));
    const auto ok = si::parseXml ("<r a=\"1\"><s/></r>");
    ASSERT_NE (ok, nullptr);
    EXPECT_EQ (ok->getNumChildElements(), 1);
}

TEST (SafeInput, OnlyPlainFilesOfBoundedSizeCount)
{
    bv::test::TempFolder temp;
    const auto file = temp.dir.getChildFile ("a.txt");
    ASSERT_TRUE (file.replaceWithText ("hello"));
    const auto fifo = temp.dir.getChildFile ("pipe");
    // Opening a pipe for reading waits for a writer, so the file type has to be known before the
    // open.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto link = temp.dir.getChildFile ("link");
    ASSERT_TRUE (file.createSymbolicLink (link, true));

    // "hello" is 5 bytes and the limit is inclusive.
    EXPECT_TRUE (si::isBoundedRegularFile (file, 5));
    EXPECT_FALSE (si::isBoundedRegularFile (file, 4));
    EXPECT_TRUE (si::isBoundedRegularFile (link, 5)) << "links are followed to their file";
    EXPECT_FALSE (si::isBoundedRegularFile (fifo, 1000));
    EXPECT_FALSE (si::isBoundedRegularFile (temp.dir, 1 << 30));
    EXPECT_FALSE (si::isBoundedRegularFile (juce::File ("/dev/zero"), 1 << 30));
    EXPECT_FALSE (si::isBoundedRegularFile (juce::File(), 1 << 30));

    juce::String text;
    EXPECT_TRUE (si::readTextFile (file, 5, text).wasOk());
    EXPECT_EQ (text, "hello");
    EXPECT_TRUE (si::readTextFile (fifo, 1000, text).failed()) << "a pipe is refused without blocking";
    EXPECT_TRUE (si::readTextFile (file, 4, text).failed());
}
