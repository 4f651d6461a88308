/*
 * Checks Compare across the numeric value classes. mixedValues builds one list of named values
 * with extremes, zero denominators and empty values. The first test checks the sign of Compare for
 * chosen pairs. The second runs Compare over every ordered pair and checks reflexivity,
 * antisymmetry and transitivity of the resulting order.
 */
#include "metadata/values/imivargpscoord.h"
#include "metadata/values/imivarinteger.h"
#include "metadata/values/imivarrational.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace ZAVEzi;

namespace {

// Reduces any Compare result to -1, 0 or 1, so only the sign is tested; sign(-42) is -1.
int sign(int n)
{
    return (n > 0) - (n < 0);
}

struct Named {
    std::string name;
    CImiVarRef value;
};

// A mix of every numeric class, coordinates, empty values and extremes.
std::vector<Named> mixedValues()
{
    std::vector<Named> values;
    // Each raw pointer from new is stored in a CImiVarRef inside the list.
    auto add = [&](std::string name, CImiVar* value) { values.push_back({std::move(name), value}); };
    add("byte 9", new CImiVarByte(1, 9));
    add("byte 255", new CImiVarByte(1, 255));
    add("byte empty", new CImiVarByte());
    add("undefined 7", new CImiVarUndefined(1, 7));
    add("undefined empty", new CImiVarUndefined());
    add("short 7", new CImiVarShort(1, 7));
    add("short 65535", new CImiVarShort(1, 65535));
    add("long 0", new CImiVarLong(1, 0));
    add("long 3e9", new CImiVarLong(1, 3000000000u));
    add("long max", new CImiVarLong(1, 4294967295u));
    add("slong min", new CImiVarSLong(1, INT32_MIN));
    add("slong -1", new CImiVarSLong(1, -1));
    add("slong 7", new CImiVarSLong(1, 7));
    add("slong max", new CImiVarSLong(1, INT32_MAX));
    add("slong empty", new CImiVarSLong());
    add("rational 7/1", new CImiVarRational(1, {7, 1}));
    add("rational 1/3", new CImiVarRational(1, {1, 3}));
    add("rational 2/6", new CImiVarRational(1, {2, 6}));
    add("rational max/1", new CImiVarRational(1, {4294967295u, 1}));
    add("rational max/(max-1)", new CImiVarRational(1, {4294967295u, 4294967294u}));
    add("rational 5/0", new CImiVarRational(1, {5, 0}));
    add("rational 0/0", new CImiVarRational(1, {0, 0}));
    add("rational empty", new CImiVarRational());
    add("srational -1/3", new CImiVarSRational(1, {-1, 3}));
    add("srational 1/-3", new CImiVarSRational(1, {1, -3}));
    add("srational -5/0", new CImiVarSRational(1, {-5, 0}));
    add("srational min/1", new CImiVarSRational(1, {INT32_MIN, 1}));
    add("srational 14/2", new CImiVarSRational(1, {14, 2}));
    add("gps 10.5", new CImiVarExifGpsCoord({10, 1}, {30, 1}, {0, 1}));
    add("gps 11", new CImiVarExifGpsCoord({11, 1}, {0, 1}, {0, 1}));
    add("gps empty", new CImiVarExifGpsCoord());
    add("gps 1/0", new CImiVarExifGpsCoord({1, 0}, {0, 1}, {0, 1}));
    return values;
}

// A linear search by name. An unknown name records a test failure and returns the first value, so
// the run can go on.
const CImiVar& find(const std::vector<Named>& values, const std::string& name)
{
    for (const Named& v : values)
        if (v.name == name)
            return *v.value;
    ADD_FAILURE() << "no value " << name;
    return *values.front().value;
}

} // namespace

TEST(NumericValues, compareByTheNumberOfTheirFirstElement)
{
    const auto values = mixedValues();
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // Worked cases: max/(max-1) is just above 1, so below 7 and 9. 5/0 sorts above long max and
    // -5/0 below slong min, while 0/0 equals 0. Empty values sort below everything, even -5/0, and
    // equal each other. gps 10.5 is 10 degrees 30 minutes, below 11, and an empty coordinate
    // equals the one with a zero denominator.
    const Case cases[] = {
        {"short 7", "byte 9", -1},
        {"long 3e9", "long 0", 1}, // no 32-bit wrap-around
        {"long max", "slong min", 1},
        {"slong -1", "long 0", -1},
        {"slong 7", "short 7", 0},
        {"undefined 7", "rational 7/1", 0},
        {"srational 14/2", "short 7", 0},
        {"rational 1/3", "rational 2/6", 0},
        {"srational -1/3", "srational 1/-3", 0},
        {"rational 7/1", "rational 1/3", 1},
        {"rational max/(max-1)", "rational 7/1", -1},
        {"rational max/(max-1)", "byte 9", -1},
        {"rational max/1", "long max", 0},
        {"rational 5/0", "long max", 1},
        {"srational -5/0", "slong min", -1},
        {"srational min/1", "slong min", 0},
        {"rational 0/0", "long 0", 0},
        {"rational empty", "slong min", -1},
        {"byte empty", "srational -5/0", -1},
        {"byte empty", "rational empty", 0},
        {"gps 10.5", "gps 11", -1},
        {"gps empty", "gps 1/0", 0},
        {"gps 1/0", "gps 10.5", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sign(find(values, c.a).Compare(find(values, c.b))), c.expected) << c.a << " vs " << c.b;
}

TEST(EveryValue, comparesAntisymmetricallyAndTransitivelyWithEveryOther)
{
    const auto values = mixedValues();
    const std::size_t n = values.size();
    // Computing every ordered pair once up front lets the checks below reuse results.
    std::vector<std::vector<int>> order(n, std::vector<int>(n));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
            order[i][j] = sign(values[i].value->Compare(*values[j].value));

    for (std::size_t i = 0; i < n; ++i) {
        EXPECT_EQ(order[i][i], 0) << values[i].name;
        for (std::size_t j = 0; j < n; ++j) {
            // Swapping the operands must flip the sign.
            EXPECT_EQ(order[i][j], -order[j][i]) << values[i].name << " vs " << values[j].name;
            // Values of unrelated classes are never equal.
            const bool coordinates = values[i].value->IsA(CImiVarExifGpsCoord::classInfo)
                != values[j].value->IsA(CImiVarExifGpsCoord::classInfo);
            if (coordinates) {
                EXPECT_NE(order[i][j], 0) << values[i].name << " vs " << values[j].name;
            }
            for (std::size_t k = 0; k < n; ++k) {
                // The 32 values give 32 × 32 × 32 = 32768 transitivity checks of less-or-equal
                // over every triple.
                if (order[i][j] <= 0 && order[j][k] <= 0) {
                    EXPECT_LE(order[i][k], 0)
                        << values[i].name << " <= " << values[j].name << " <= " << values[k].name;
                }
            }
        }
    }
}
