/*
 * Tests the run-time class info and reference counting of CImiRefCounted through CImiAutoRef. The
 * test hierarchy is Puppy, Dog, Animal and a sibling Cat; each is registered with
 * IMI_DECLARE_CLASS. The shared counter destroyed records how many objects have run their
 * destructors.
 */
#include "metadata/values/imiautoref.h"

#include <gtest/gtest.h>

using namespace ZAVEzi;

namespace {

// Counts Animal destructor runs in all subclasses. Each test that checks it resets it first.
int destroyed = 0;

class Animal : public CImiRefCounted {
    IMI_DECLARE_CLASS(Animal, CImiRefCounted)
public:
    ~Animal() override { ++destroyed; }
};
class Dog : public Animal {
    IMI_DECLARE_CLASS(Dog, Animal)
};
class Puppy : public Dog {
    IMI_DECLARE_CLASS(Puppy, Dog)
};
class Cat : public Animal {
    IMI_DECLARE_CLASS(Cat, Animal)
};

} // namespace

TEST(ACImiRefCounted, tellsItsExactClassAndItsKinds)
{
    CImiAutoRef<Puppy> puppy;
    puppy.CreateInstance();
    EXPECT_TRUE(puppy->IsA(Puppy::classInfo));
    // IsA matches only the exact class, while IsKindOf also accepts every base.
    EXPECT_FALSE(puppy->IsA(Dog::classInfo));
    EXPECT_TRUE(puppy->IsKindOf(Puppy::classInfo));
    EXPECT_TRUE(puppy->IsKindOf(Dog::classInfo));
    EXPECT_TRUE(puppy->IsKindOf(CImiRefCounted::classInfo));
    EXPECT_FALSE(puppy->IsKindOf(Cat::classInfo));
    EXPECT_STREQ(Puppy::classInfo.name, "ZAVEzi::Puppy");
    EXPECT_EQ(ImiCast<Dog>(puppy.Get()), puppy.Get());
    // Casting to a sibling class yields nullptr, even through a base pointer.
    EXPECT_EQ(ImiCast<Cat>(static_cast<Animal*>(puppy.Get())), nullptr);
}

TEST(ACImiAutoRef, keepsTheObjectAliveOnSelfAssignment)
{
    destroyed = 0;
    CImiAutoRef<Dog> dog;
    dog.CreateInstance();
    EXPECT_EQ(dog->GetRefCount(), 1);
    const CImiAutoRef<Dog>& same = dog;
    // Self-assignment through a reference and through the raw pointer must leave the count at 1
    // without destroying the object.
    dog = same;
    EXPECT_EQ(dog->GetRefCount(), 1);
    dog = dog.Get();
    EXPECT_EQ(dog->GetRefCount(), 1);
    EXPECT_EQ(destroyed, 0);
}

TEST(ACImiAutoRef, destroysTheObjectExactlyOnceAfterTheLastCopy)
{
    destroyed = 0;
    {
        CImiAutoRef<Dog> first;
        first.CreateInstance();
        CImiAutoRef<Dog> second(first);
        EXPECT_EQ(first->GetRefCount(), 2);
        // A base-class ref made from a derived one shares the same count.
        CImiAutoRef<Animal> asBase(second);
        EXPECT_EQ(first->GetRefCount(), 3);
    }
    EXPECT_EQ(destroyed, 1);
}

TEST(ACImiAutoRef, releaseOnEmptyOrTwiceDoesNothing)
{
    destroyed = 0;
    CImiAutoRef<Dog> empty;
    empty.Release();
    EXPECT_FALSE(empty.IsValid());
    CImiAutoRef<Dog> dog;
    dog.CreateInstance();
    dog.Release();
    // A second Release on an already emptied ref does nothing, so the object is destroyed only
    // once.
    dog.Release();
    EXPECT_FALSE(dog.IsValid());
    EXPECT_EQ(destroyed, 1);
}
