/*
 * Tests the registry node classes without going through the path grammar: container child lookup
 * and position walking, tag text through callbacks or the value's own text, enumeration labels
 * under the plain, combined-element and bit-flag key modes, the pre-order iterator with and
 * without a class filter, and the description lookup that runs once on first use from any thread.
 * Nodes made with a null parent stand alone, and the tests that build such trees detach them at
 * their end.
 */
#include "metadata/registry/tagsregistryserver.h"
#include "metadata/registry/tagsregnode.h"
#include "metadata/registry/tagsregnodeiterator.h"
#include "metadata/values/imivarinteger.h"
#include "metadata/values/imivarrational.h"

#include "registryfixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace ZAVEzi;

namespace {

CImiVarRef shorts(std::initializer_list<std::uint16_t> elements)
{
    auto* value = new CImiVarShort(int(elements.size()), 0);
    int i = 0;
    for (std::uint16_t e : elements)
        value->SetAt(e, i++);
    return value;
}

CImiVarRef longs(std::initializer_list<std::uint32_t> elements)
{
    auto* value = new CImiVarLong(int(elements.size()), 0);
    int i = 0;
    for (std::uint32_t e : elements)
        value->SetAt(e, i++);
    return value;
}

// Copies the elements into a vector so the byte value can be built from a pointer and a count.
CImiVarRef bytes(std::initializer_list<std::uint8_t> elements)
{
    std::vector<std::uint8_t> data(elements);
    return new CImiVarByte(data.data(), int(data.size()));
}

// An enumeration node standing alone (no registry needed for labels).
CImiAutoRef<CTagsRegNodeEnum> makeEnum(ImiValueType type = ImiTypeShort)
{
    // An enumeration with no parent; its labels come only from AddValue.
    return CImiAutoRef<CTagsRegNodeEnum>::Make(nullptr, 1, "Tag", type, 0u, 0, 0);
}

std::string display(const CTagsRegNodeTag& node, const CImiVarRef& value)
{
    // GetDisplayText's result is ignored; the sentinel survives only when it fails without
    // writing.
    std::string out = "<failed>";
    node.GetDisplayText(value, out);
    return out;
}

bool upperCaseText(const CImiVarRef& value, std::string& out)
{
    // Prefixes "#" to the value's own text so tests can tell callback text from plain text.
    if (!value->ToText(out, 0))
        return false;
    out = "#" + out;
    return true;
}

} // namespace

TEST(ACTagsRegNodeContainer, findsChildrenByNameIdDotAndDotDot)
{
    CTagsRegistryServer registry;
    fixtures::BuildSmallTables();
    auto* image = ImiCast<CTagsRegNodeContainer>(registry.FindNodeByPath("/Exif/Image"));
    ASSERT_NE(image, nullptr);
    // "." is the container itself, ".." is its parent, and the root has no parent; name lookup is
    // case-sensitive.
    EXPECT_EQ(image->FindChild("."), image);
    EXPECT_EQ(image->FindChild(".."), registry.FindNodeByPath("/Exif"));
    EXPECT_EQ(registry.GetRoot()->FindChild(".."), nullptr);
    EXPECT_EQ(image->FindChild("Make")->GetId(), 0x10f);
    EXPECT_EQ(image->FindChild("make"), nullptr);
    EXPECT_EQ(image->FindChildById(0x132)->GetName(), "DateTime");
    EXPECT_EQ(image->FindChildById(0x999), nullptr);
}

TEST(ACTagsRegNodeContainer, letsALaterChildOfTheSameNameOrIdWin)
{
    auto root = CImiAutoRef<CTagsRegNodeContainer>::Make(nullptr, -1, "root");
    auto first = CImiAutoRef<CTagsRegNode>::Make(root.Get(), 7, "Same");
    auto second = CImiAutoRef<CTagsRegNode>::Make(root.Get(), 7, "Same");
    root->AddChild(first.Get());
    root->AddChild(second.Get());
    EXPECT_EQ(root->GetChildCount(), 2);
    // Both duplicates are kept, and lookups by name or id return the one added later.
    EXPECT_EQ(root->FindChild("Same"), second.Get());
    EXPECT_EQ(root->FindChildById(7), second.Get());
    root->DetachTree();
}

TEST(ACTagsRegNodeContainer, walksItsChildrenByPosition)
{
    auto root = CImiAutoRef<CTagsRegNodeContainer>::Make(nullptr, -1, "root");
    EXPECT_EQ(root->GetFirstChildPosition(), ImiNoPosition);
    root->AddChild(new CTagsRegNode(root.Get(), 1, "a"));
    root->AddChild(new CTagsRegNode(root.Get(), 2, "b"));
    std::string names;
    for (ImiPosition pos = root->GetFirstChildPosition(); pos != ImiNoPosition;)
        names += root->GetNextChild(pos)->GetName();
    EXPECT_EQ(names, "ab");
    // An unknown position makes GetNextChild return null and leave the position unchanged.
    ImiPosition bad = 5;
    EXPECT_EQ(root->GetNextChild(bad), nullptr);
    EXPECT_EQ(bad, 5);
    EXPECT_EQ(root->GetChildAt(-1), nullptr);
    root->DetachTree();
}

TEST(ACTagsRegNodeTag, failsWithoutAValueAndLeavesTheTextAlone)
{
    const auto tag = CImiAutoRef<CTagsRegNodeTag>::Make(nullptr, 1, "Tag", ImiTypeShort, 0u, 0, 0);
    std::string out = "kept";
    // A null value fails both kinds of text and leaves the output string as it was.
    EXPECT_FALSE(tag->GetEditText(CImiVarRef(), out));
    EXPECT_FALSE(tag->GetDisplayText(CImiVarRef(), out));
    EXPECT_EQ(out, "kept");
}

TEST(ACTagsRegNodeTag, usesItsCallbacksOrTheValuesOwnText)
{
    const auto tag = CImiAutoRef<CTagsRegNodeTag>::Make(nullptr, 1, "Tag", ImiTypeShort, 0u, 0, 0);
    const CImiVarRef value = shorts({ 3, 4 });
    std::string out;
    EXPECT_TRUE(tag->GetEditText(value, out));
    // Without callbacks, a value's own text separates its elements with spaces.
    EXPECT_EQ(out, "3 4");
    tag->SetCallbacks(upperCaseText, nullptr, nullptr);
    EXPECT_TRUE(tag->GetEditText(value, out));
    EXPECT_EQ(out, "#3 4");
    // The first callback slot affects only the edit text; display uses the third slot.
    EXPECT_EQ(display(*tag, value), "3 4");
    tag->SetCallbacks(nullptr, nullptr, upperCaseText);
    EXPECT_EQ(display(*tag, value), "#3 4");
}

TEST(ACTagsRegNodeEnum, showsTheLabelOfTheValueOrNothing)
{
    const auto node = makeEnum();
    node->AddValue(1, "one");
    node->AddValue(3, "three");
    // 2 has no label until a row for it is added.
    EXPECT_EQ(display(*node, shorts({ 2 })), "<failed>");
    node->AddValue(2, "two");
    EXPECT_EQ(display(*node, shorts({ 2 })), "two");
    // A value without integers shows its own text.
    CImiVarRef rational = new CImiVarRational(1, CImiURational { 3, 2 });
    // A rational yields no integer key, so display falls back to the value's own text.
    EXPECT_EQ(display(*node, rational), "3/2");
    EXPECT_EQ(display(*node, CImiVarRef()), "<failed>");
}

TEST(ACTagsRegNodeEnum, keepsBothEntriesOfARepeatedValueAndFindsTheLater)
{
    const auto node = makeEnum();
    node->AddValue(5, "first");
    node->AddValue(5, "second");
    EXPECT_EQ(node->GetValueCount(), 2);
    std::string label;
    // GetLabel returns the later of two rows with equal values, while walking by position still
    // sees both in the order they were added.
    EXPECT_TRUE(node->GetLabel(5, label));
    EXPECT_EQ(label, "second");
    std::vector<std::string_view> labels;
    for (ImiPosition pos = node->GetFirstValuePosition(); pos != ImiNoPosition;)
        labels.push_back(node->GetNextValue(pos)->label);
    EXPECT_EQ(labels, (std::vector<std::string_view> { "first", "second" }));
    EXPECT_EQ(node->GetValueAt(1), 5);
    EXPECT_EQ(node->GetLabelAt(0), "first");
    // An index past the end gives an empty label.
    EXPECT_EQ(node->GetLabelAt(9), "");
}

TEST(ACTagsRegNodeEnum, comparesUnsigned32BitAndLargeValuesExactly)
{
    const auto node = makeEnum(ImiTypeLong);
    node->AddValue(0x80000175, "EOS 20D");
    node->AddValue(0x12345, "large");
    node->AddValue(-1, "minus one");
    // Keys are compared as exact wide integers: 0x80000175 in a Long matches its unsigned row.
    EXPECT_EQ(display(*node, longs({ 0x80000175 })), "EOS 20D");
    EXPECT_EQ(display(*node, longs({ 0x12345 })), "large");
    // ulong 0xFFFFFFFF is not the signed -1.
    EXPECT_EQ(display(*node, longs({ 0xFFFFFFFF })), "<failed>");
    // A Short 0x2345 does not match the row 0x12345, so keys are not truncated.
    EXPECT_EQ(display(*node, shorts({ 0x2345 })), "<failed>");
}

TEST(ACTagsRegNodeEnum, combinesElementsForTagsKeyedByCombinedValues)
{
    const auto subsampling = makeEnum();
    // With combined elements, the first n elements form the key with the first one in the highest
    // byte: {2,1} gives 0x0201.
    subsampling->SetKeyMode(EnumKeyMode::CombinedElements, 2);
    subsampling->AddValue(0x0201, "YCbCr4:2:2");
    subsampling->AddValue(0x0202, "YCbCr4:2:0");
    EXPECT_EQ(display(*subsampling, shorts({ 2, 1 })), "YCbCr4:2:2");
    EXPECT_EQ(display(*subsampling, shorts({ 2, 2 })), "YCbCr4:2:0");
    EXPECT_EQ(display(*subsampling, shorts({ 2 })), "<failed>"); // too few elements
    // Each element must fit in a byte; 256 makes the key fail.
    EXPECT_EQ(display(*subsampling, shorts({ 2, 256 })), "<failed>");

    const auto driveMode = makeEnum(ImiTypeByte);
    driveMode->SetKeyMode(EnumKeyMode::CombinedElements, 4);
    driveMode->AddValue(0x01000000, "Continuous");
    driveMode->AddValue(0x00000000, "Single-frame");
    EXPECT_EQ(display(*driveMode, bytes({ 1, 0, 0, 0 })), "Continuous");
    EXPECT_EQ(display(*driveMode, bytes({ 0, 0, 0, 0, 9 })), "Single-frame"); // extra bytes ignored
    std::int64_t key = 0;
    // Four 0xff bytes form the unsigned key 0xFFFFFFFF, not -1.
    EXPECT_TRUE(driveMode->GetKey(*bytes({ 0xff, 0xff, 0xff, 0xff }), key));
    EXPECT_EQ(key, 0xFFFFFFFFll);
}

TEST(ACTagsRegNodeEnum, joinsTheLabelsOfSetFlagsWhenNoRowMatchesTheWholeValue)
{
    const auto node = makeEnum();
    node->SetBitFlags(true);
    node->AddValue(0, "None");
    node->AddValue(1, "Left");
    node->AddValue(2, "Center");
    node->AddValue(4, "Right");
    node->AddValue(7, "All");
    // An exact row wins first (0, 2, 7); otherwise the labels of the set bits are joined, so 5 =
    // 1|4 gives "Left, Right".
    EXPECT_EQ(display(*node, shorts({ 0 })), "None");
    EXPECT_EQ(display(*node, shorts({ 2 })), "Center");
    EXPECT_EQ(display(*node, shorts({ 5 })), "Left, Right");
    EXPECT_EQ(display(*node, shorts({ 7 })), "All");
    // 8 has no row and no flag row, so it fails.
    EXPECT_EQ(display(*node, shorts({ 8 })), "<failed>");
    node->SetBitFlags(false);
    // With flags off, 5 matches no row and fails.
    EXPECT_EQ(display(*node, shorts({ 5 })), "<failed>");
}

TEST(ACTagsRegNodeIterator, walksThePreOrderBelowTheStart)
{
    CTagsRegistryServer registry;
    fixtures::BuildSmallTables();
    std::vector<std::string> paths;
    // The start node itself is never reported; children follow their parent in pre-order.
    for (CTagsRegNodeIterator it(registry.GetRoot()); it.IsValid(); it.Advance())
        paths.push_back(CTagsRegistryServer::GetTagPath(it.GetNode()));
    ASSERT_GE(paths.size(), 6u);
    EXPECT_EQ(paths[0], "/File");
    EXPECT_EQ(paths[1], "/File/Main");
    EXPECT_EQ(paths[2], "/File/Main/FilePath");
    EXPECT_EQ(paths[3], "/File/Main/FileSize");
    EXPECT_EQ(paths[4], "/Exif");
    EXPECT_EQ(paths[5], "/Exif/Image");
    EXPECT_EQ(paths.back(), "/Iptc/Application/Keywords");
    EXPECT_EQ(paths.size(), 21u);
}

TEST(ACTagsRegNodeIterator, reportsOnlyNodesOfTheFilterClass)
{
    CTagsRegistryServer registry;
    fixtures::BuildSmallTables();
    std::vector<std::string> containers;
    // With a filter class, only nodes of that class are reported, here the eight containers.
    CTagsRegNodeIterator it(registry.GetRoot(), CTagsRegNodeContainer::classInfo);
    for (CTagsRegNode* node = it.GetNode(); node; node = it.Next())
        containers.push_back(CTagsRegistryServer::GetTagPath(node));
    EXPECT_EQ(containers,
        (std::vector<std::string> { "/File", "/File/Main", "/Exif", "/Exif/Image", "/Exif/Photo",
            "/Exif/Minolta5DCS", "/Iptc", "/Iptc/Application" }));
    int enums = 0;
    for (CTagsRegNodeIterator e(registry.GetRoot(), CTagsRegNodeEnum::classInfo); e.IsValid(); e.Advance())
        ++enums;
    EXPECT_EQ(enums, 3);
    // After the end it stays at the end.
    EXPECT_EQ(it.Next(), nullptr);
    EXPECT_FALSE(it.IsValid());
}

TEST(ACTagsRegNodeIterator, isInvalidOverAnEmptyContainerAndWalksASubtree)
{
    CTagsRegistryServer registry;
    // An iterator started on an empty container is invalid at once.
    EXPECT_FALSE(CTagsRegNodeIterator(registry.GetRoot()).IsValid());
    fixtures::BuildSmallTables();
    auto* photo = ImiCast<CTagsRegNodeContainer>(registry.FindNodeByPath("/Exif/Photo"));
    CTagsRegNodeIterator it(photo);
    ASSERT_TRUE(it.IsValid());
    EXPECT_EQ(it.GetNode()->GetName(), "FNumber");
    // The walk stays inside the Photo subtree and ends after its last child.
    EXPECT_EQ(it.Next()->GetName(), "Flash");
    EXPECT_EQ(it.Next(), nullptr);
}

namespace {

// Atomic because the lookup may run on any of the asking threads.
std::atomic<int> lookups{0};

std::string CountedLookup(const void* row)
{
    ++lookups;
    // Returns the row text prefixed, so each answer shows which lookup produced it.
    return std::string("looked up: ") + static_cast<const char*>(row);
}

} // namespace

TEST(ARegistryNode, looksItsDescriptionUpOnceWhenFirstAskedFromAnyThread)
{
    static const char row[] = "row";
    lookups = 0;
    CTagsRegNodeRef node(new CTagsRegNode(nullptr, 1, "Node"));
    node->SetDescriptionLookup(CountedLookup, row);
    // Setting the lookup does not call it.
    EXPECT_EQ(lookups, 0) << "not at build time";
    std::vector<std::thread> askers;
    std::vector<std::string> answers(4);
    // Four threads ask at once, yet every answer must be the looked-up text and the lookup must
    // run exactly once.
    for (std::size_t i = 0; i < answers.size(); ++i)
        askers.emplace_back([&, i] { answers[i] = node->GetDescription(); });
    for (std::thread& asker : askers)
        asker.join();
    for (const std::string& answer : answers)
        EXPECT_EQ(answer, "looked up: row");
    EXPECT_EQ(lookups, 1);

    // A text set before the first question (the tag texts file) wins.
    CTagsRegNodeRef other(new CTagsRegNode(nullptr, 2, "Other"));
    other->SetDescriptionLookup(CountedLookup, row);
    other->SetDescription("from the texts file");
    EXPECT_EQ(other->GetDescription(), "from the texts file");
    // The count is still 1, so the lookup was never called for the node whose text was set first.
    EXPECT_EQ(lookups, 1);
}
