// Prints the shape of the built-in tag registry: per group and subgroup the
// number of tags, enumerated tags and value labels, and the totals.
//
//   build/default/tools/registrycounts          one line per group and subgroup
//   build/default/tools/registrycounts --groups groups and totals only

#include "metadata/registry/imiserver.h"
#include "metadata/registry/tagsregnodeiterator.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace ZAVEzi;

namespace {

// Running tallies for one group, one subgroup or the total; add sums all four fields.
struct Counts {
    int subgroups = 0;
    int tags = 0;
    int enums = 0;
    int labels = 0;

    void add(const Counts& other)
    {
        subgroups += other.subgroups;
        tags += other.tags;
        enums += other.enums;
        labels += other.labels;
    }
};

// Each node the iterator yields for the tag class counts as a tag. An enum node also adds its
// value count to labels, so an enum with 3 values adds 1 tag, 1 enum and 3 labels.
Counts countTags(CTagsRegNodeContainer* container)
{
    Counts counts;
    for (CTagsRegNodeIterator it(container, CTagsRegNodeTag::classInfo); it.IsValid(); it.Advance()) {
        ++counts.tags;
        if (const auto* node = ImiCast<CTagsRegNodeEnum>(it.GetNode())) {
            ++counts.enums;
            counts.labels += node->GetValueCount();
        }
    }
    return counts;
}

// The line without subgroups pads the subgroup column with spaces, so its tag, enum and label
// columns line up under the group line.
void printLine(const char* indent, const std::string& name, int id, const Counts& c, bool withSubgroups)
{
    if (withSubgroups)
        std::printf("%s%-24s id %3d  subgroups %3d  tags %5d  enums %4d  labels %5d\n", indent, name.c_str(),
            id, c.subgroups, c.tags, c.enums, c.labels);
    else
        std::printf("%s%-24s id %3d                 tags %5d  enums %4d  labels %5d\n", indent, name.c_str(),
            id, c.tags, c.enums, c.labels);
}

} // namespace

int main(int argc, char** argv)
{
    // Only an exact "--groups" as the first argument shortens the output; any other argument gives
    // the full listing.
    const bool groupsOnly = argc > 1 && std::strcmp(argv[1], "--groups") == 0;
    CImiServer server;
    Counts total;
    int groups = 0;
    // Root children that are not containers are skipped and are not counted as groups.
    for (const auto& groupRef : server.GetRegistry().GetRoot()->GetChildren()) {
        auto* group = ImiCast<CTagsRegNodeContainer>(groupRef.Get());
        if (!group)
            continue;
        ++groups;
        Counts groupCounts;
        // A group's subgroups are its direct children that are containers.
        for (const auto& subRef : group->GetChildren()) {
            if (subRef->IsA(CTagsRegNodeContainer::classInfo))
                ++groupCounts.subgroups;
        }
        groupCounts.add(countTags(group));
        printLine("", std::string(group->GetName()), group->GetId(), groupCounts, true);
        if (!groupsOnly) {
            for (const auto& subRef : group->GetChildren()) {
                // Subgroup lines are printed with quoted names. Their counts are never added to
                // groupCounts or total, so they are not counted twice.
                if (auto* subgroup = ImiCast<CTagsRegNodeContainer>(subRef.Get()))
                    printLine("  ", "\"" + std::string(subgroup->GetName()) + "\"", subgroup->GetId(),
                        countTags(subgroup), false);
            }
        }
        total.add(groupCounts);
    }
    std::printf("total: groups %d  subgroups %d  tags %d  enums %d  labels %d\n", groups, total.subgroups,
        total.tags, total.enums, total.labels);
    return 0;
}
