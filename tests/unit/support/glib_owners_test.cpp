/*
 * Checks the owning handles for GLib types by watching when objects, variants, iterators, key
 * files, errors and sources are really freed. Objects carry a weak reference that counts
 * finalization. Variants are built over test-owned data whose free callback counts. Each test
 * takes a reference with adopt, retain or sink, passes it through code that sinks floating
 * references, and checks that the count moves only when the last owner goes. Reference counts are
 * read straight from the GObject to tell an owned reference from a borrowed one.
 */
#include "support/glib_owners.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <utility>

namespace support {
namespace {

// Counts how often an object is finalized.
struct Finalized {
  // Finalizations seen so far; each case expects it to end at exactly one.
  int count = 0;
  // Weak-reference callback: GLib hands back the data given to g_object_weak_ref, here the
  // Finalized itself.
  static void on_finalize(gpointer self, GObject*) { ++static_cast<Finalized*>(self)->count; }
  // A weak reference adds no reference, so watching leaves the count the tests check unchanged.
  void watch(gpointer object) { g_object_weak_ref(G_OBJECT(object), &Finalized::on_finalize, this); }
};

// Reads the public ref_count field directly, without taking a reference.
guint ref_count(gpointer object) { return G_OBJECT(object)->ref_count; }

// What a container (a GTK parent, a list) does with a child it is handed: sinks it, later lets it go.
void pass_through_container(gpointer object) { g_object_unref(g_object_ref_sink(object)); }

// A simple action starts with one full reference that is not floating.
gpointer new_plain_object() { return g_simple_action_new("plain", nullptr); }
// An instance of G_TYPE_INITIALLY_UNOWNED starts with a floating reference.
gpointer new_floating_object() { return g_object_new(G_TYPE_INITIALLY_UNOWNED, nullptr); }

TEST(GlibOwners, EachWayOfTakingAnObjectReleasesItExactlyOnce) {
  struct Case {
    const char* name;
    gpointer (*make)();
    GObjectPtr<GObject> (*take)(GObject*);
    bool caller_keeps_a_reference;  // the object was borrowed: its maker still holds one of its own
  };
  const Case cases[] = {
      {"adopt a new object", new_plain_object, [](GObject* o) { return adopt(o); }, false},
      {"adopt a floating object", new_floating_object, [](GObject* o) { return adopt(o); }, false},
      {"retain a borrowed object", new_plain_object, [](GObject* o) { return retain(o); }, true},
      {"sink a floating object", new_floating_object, [](GObject* o) { return sink(o); }, false},
      {"sink a borrowed object", new_plain_object, [](GObject* o) { return sink(o); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Finalized finalized;
    auto* object = G_OBJECT(c.make());
    finalized.watch(object);
    {
      auto owner = c.take(object);
      ASSERT_EQ(owner.get(), object);
      EXPECT_FALSE(g_object_is_floating(object)) << "an owned reference must never be floating";
      // The owner holds one reference; a borrowed object still has its maker's as well, giving 2.
      EXPECT_EQ(ref_count(object), c.caller_keeps_a_reference ? 2u : 1u);
      // A reference left floating would be taken over here, and the container's release would end the object.
      pass_through_container(object);
      EXPECT_EQ(finalized.count, 0);
      EXPECT_EQ(ref_count(object), c.caller_keeps_a_reference ? 2u : 1u);
    }
    // Leaving the scope drops the owner's single reference. The object finalizes only when nothing
    // else holds one.
    EXPECT_EQ(finalized.count, c.caller_keeps_a_reference ? 0 : 1);
    // Releases the maker's own reference, so every case ends with exactly one finalization.
    if (c.caller_keeps_a_reference) g_object_unref(object);
    EXPECT_EQ(finalized.count, 1);
  }
}

TEST(GlibOwners, NullStaysNullWithoutTouchingGlib) {
  EXPECT_EQ(adopt(static_cast<GObject*>(nullptr)), nullptr);
  EXPECT_EQ(retain(static_cast<GObject*>(nullptr)), nullptr);
  EXPECT_EQ(sink(static_cast<GObject*>(nullptr)), nullptr);
  EXPECT_EQ(adopt(static_cast<GVariant*>(nullptr)), nullptr);
  EXPECT_EQ(retain(static_cast<GVariant*>(nullptr)), nullptr);
  EXPECT_EQ(sink(static_cast<GVariant*>(nullptr)), nullptr);
}

TEST(GlibOwners, MovesHandOverAndResetReleasesOnce) {
  Finalized finalized;
  auto first = adopt(G_SIMPLE_ACTION(new_plain_object()));
  finalized.watch(first.get());
  // Move construction and move assignment leave first and second empty. Resetting them below
  // therefore releases nothing, and third holds the single reference.
  GObjectPtr<GSimpleAction> second = std::move(first);
  GObjectPtr<GSimpleAction> third;
  third = std::move(second);
  first.reset();
  second.reset();
  EXPECT_EQ(finalized.count, 0);
  EXPECT_EQ(ref_count(third.get()), 1u);
  third.reset();
  EXPECT_EQ(finalized.count, 1);
  // A second reset on an empty owner does nothing, so the count stays at one.
  third.reset();
  EXPECT_EQ(finalized.count, 1);
}

// A variant whose data reports when the variant is freed.
struct VariantData {
  guint32 value = 7;
  int freed = 0;
  GVariant* make() {
    // The variant reads value in place and calls the notify with this when its last reference
    // goes, so freed counts real frees.
    return g_variant_new_from_data(
        G_VARIANT_TYPE_UINT32, &value, sizeof value, TRUE,
        [](gpointer self) { ++static_cast<VariantData*>(self)->freed; }, this);
  }
};

TEST(GlibOwners, EachWayOfTakingAVariantReleasesItExactlyOnce) {
  struct Case {
    const char* name;
    bool floating;  // a new variant, as g_variant_new gives it; else a full reference, handed over or kept
    GVariantPtr (*take)(GVariant*);
    bool caller_keeps_a_reference;
  };
  const Case cases[] = {
      {"adopt a floating variant", true, [](GVariant* v) { return adopt(v); }, false},
      {"adopt a variant returned in full", false, [](GVariant* v) { return adopt(v); }, false},
      {"retain a borrowed variant", false, [](GVariant* v) { return retain(v); }, true},
      {"sink a floating variant", true, [](GVariant* v) { return sink(v); }, false},
      {"sink a borrowed variant", false, [](GVariant* v) { return sink(v); }, true},
  };
  for (const auto& [name, floating, take, caller_keeps_a_reference] : cases) {
    SCOPED_TRACE(name);
    VariantData data;
    GVariant* variant = data.make();
    // Turns the floating reference into a full one, as if a function had returned the variant
    // owned.
    if (!floating) g_variant_ref_sink(variant);
    {
      auto owner = take(variant);
      ASSERT_EQ(owner.get(), variant);
      EXPECT_FALSE(g_variant_is_floating(variant));
      // A tuple built around the value sinks a floating child: it must not take ours.
      g_variant_unref(g_variant_ref_sink(g_variant_new("(v)", owner.get())));
      EXPECT_EQ(data.freed, 0);
      EXPECT_EQ(g_variant_get_uint32(owner.get()), 7u);
    }
    EXPECT_EQ(data.freed, caller_keeps_a_reference ? 0 : 1);
    if (caller_keeps_a_reference) g_variant_unref(variant);
    EXPECT_EQ(data.freed, 1);
  }
}

// The iterator g_variant_get makes for an array holds the array: letting go of it lets go of the array too.
TEST(GlibOwners, AnArrayIteratorLetsGoOfItsArray) {
  struct Array {
    guint32 values[2] = {4, 5};
    int freed = 0;
  } array;
  GVariant* items = g_variant_new_from_data(
      G_VARIANT_TYPE("au"), array.values, sizeof array.values, TRUE,
      [](gpointer self) { ++static_cast<Array*>(self)->freed; }, &array);
  {
    GVariantIter* out = nullptr;
    {
      // The message takes the array's floating reference and is released at the end of this block.
      // After that, only the iterator from g_variant_get keeps the array alive.
      const auto message = adopt(g_variant_new("(@au)", items));
      g_variant_get(message.get(), "(au)", &out);
    }
    // When this owner goes at the end of the outer block, the iterator and the array with it are
    // freed.
    const GVariantIterPtr iter(out);
    EXPECT_EQ(array.freed, 0) << "the iterator still reads the array";
    guint32 value = 0;
    ASSERT_TRUE(g_variant_iter_next(iter.get(), "u", &value));
    EXPECT_EQ(value, 4u);
  }
  EXPECT_EQ(array.freed, 1);
}

TEST(GlibOwners, ErrorOutFreesWhatWasNotTakenAndHandsOverWhatWas) {
  GErrorOut untouched;
  // An untouched collector is false, has an empty message and hands over null.
  EXPECT_FALSE(untouched);
  EXPECT_EQ(untouched.message(), "");
  EXPECT_EQ(untouched.take(), nullptr);

  GErrorPtr taken;
  {
    GErrorOut error;
    g_set_error_literal(error.out(), G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such thing");
    ASSERT_TRUE(error);
    EXPECT_EQ(error.message(), "no such thing");
    // take moves the error out and leaves the slot null, so out() can go to the next call without
    // setting an error that is already set.
    taken = error.take();
    EXPECT_FALSE(error);
    EXPECT_EQ(error.message(), "");
    EXPECT_EQ(*error.out(), nullptr) << "the slot is ready for the next call";
  }
  ASSERT_NE(taken, nullptr);
  EXPECT_TRUE(g_error_matches(taken.get(), G_IO_ERROR, G_IO_ERROR_NOT_FOUND));

  // Left untaken, the error goes with its collector (LeakSanitizer reports it otherwise).
  GErrorOut dropped;
  g_set_error_literal(dropped.out(), G_IO_ERROR, G_IO_ERROR_FAILED, "dropped");
  EXPECT_TRUE(g_error_matches(dropped.get(), G_IO_ERROR, G_IO_ERROR_FAILED));
}

TEST(GlibOwners, KeyFileIsFreedOnceByItsLastOwner) {
  // A second reference of our own shows when the owner frees the file: g_key_file_free empties it.
  GKeyFile* witness = nullptr;
  {
    auto file = new_key_file();
    GErrorOut error;
    ASSERT_TRUE(
        g_key_file_load_from_data(file.get(), "[A]\nk=v\n[B]\n", static_cast<gsize>(-1), G_KEY_FILE_NONE, error.out()))
        << error.message();
    witness = g_key_file_ref(file.get());
    // After the move, file is empty and moved is the only owner besides the witness.
    GKeyFilePtr moved = std::move(file);
    gsize count = 0;
    const GStrvPtr groups(g_key_file_get_groups(witness, &count));
    EXPECT_EQ(count, 2u) << "a move leaves the file whole";
    EXPECT_STREQ(groups.get()[1], "B");
  }
  EXPECT_FALSE(g_key_file_has_group(witness, "A")) << "the owner freed the file when it went";
  g_key_file_unref(witness);
}

TEST(GlibOwners, AnAttachedSourceLeavesItsContextWithItsOwner) {
  GMainContextPtr context(g_main_context_new());
  int runs = 0;
  GSource* witness = nullptr;
  {
    // When this owner goes, the source is taken off its context, not merely unreferenced. The
    // witness reference lets the test still ask about it afterwards.
    AttachedSourcePtr source(g_idle_source_new());
    g_source_set_callback(
        source.get(),
        [](gpointer count) -> gboolean {
          ++*static_cast<int*>(count);
          // Returning G_SOURCE_CONTINUE keeps the idle due on every iteration, so only the owner's
          // destruction can stop it.
          return G_SOURCE_CONTINUE;
        },
        &runs, nullptr);
    g_source_attach(source.get(), context.get());
    witness = g_source_ref(source.get());
    // One non-blocking iteration dispatches the idle exactly once.
    EXPECT_TRUE(g_main_context_iteration(context.get(), FALSE));
  }
  EXPECT_TRUE(g_source_is_destroyed(witness));
  EXPECT_FALSE(g_main_context_iteration(context.get(), FALSE)) << "nothing left to run";
  EXPECT_EQ(runs, 1);
  g_source_unref(witness);
}

}  // namespace
TEST(GlibOwners, WhatAnObjectKeepsGoesWithItOrWithItsReplacement) {
  struct Counted {
    explicit Counted(int* count) : deleted(count) {}
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
    ~Counted() { ++*deleted; }
    int* deleted;
  };
  int deleted = 0;
  auto object = support::adopt(g_object_new(G_TYPE_OBJECT, nullptr));
  // keep_with stores the value on the GObject under the key, makes the GObject its owner, and
  // returns a raw pointer to it.
  Counted* kept = support::keep_with(object.get(), "kept", std::make_unique<Counted>(&deleted));
  EXPECT_EQ(g_object_get_data(G_OBJECT(object.get()), "kept"), kept);
  // Storing again under the same key deletes the value stored before.
  support::keep_with(object.get(), "kept", std::make_unique<Counted>(&deleted));
  EXPECT_EQ(deleted, 1);  // the first, replaced
  // Dropping the last reference deletes whatever is still kept.
  object.reset();
  EXPECT_EQ(deleted, 2);
}

}  // namespace support
