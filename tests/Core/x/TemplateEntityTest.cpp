// Template entities: forwarding to members with the template as sender, the
// renamed group-contents events, a template disabled by its author, events
// the members send it, links of its own to one member, DrivenBy to the
// primary member, resets.
#include "Core/x/TemplateEntity.h"

#include "tests/Support/ScriptedObjects.h"

#include <gtest/gtest.h>

namespace {

using TestSupport::LinkRecipe;
using TestSupport::ProbeObject;
using TestSupport::RecordBytes;

const u64 kTmpl = 0x5000;
const u64 kChild = 0x00000007'00010003ull;
const u32 kEv = 0xABCD, kOther = 0xBCDE;
// The slot number counts in steps of 0x1000, so the low twelve bits of the base id stay as they
// are: slot 2 gives 0x00000007'00012003.
u64 Member(u32 slot) { return kChild + slot * 4096ull; }

class TemplateTest : public TestSupport::ObjectWorld {
 protected:
  // Setup is what looks the members up, so a test that wants them found at once calls Members
  // before it; with widgets at 3, slots 0 to 2 are covered.
  World::TemplateEntity* Template(u32 widgets, const std::vector<LinkRecipe>& links, u16 flags = eBaseFlag_Enabled) {
    return TemplateObject(kTmpl, kChild, widgets, links, flags);
  }
  // Members in slots 0 and 2; slot 1 is empty.
  void Members(const std::vector<LinkRecipe>& firstLinks = {}) {
    Probe(Member(0), firstLinks);
    Probe(Member(2));
  }
};

TEST_F(TemplateTest, ForwardsEventsToItsMembers) {
  Members();
  World::TemplateEntity* t = Template(3, {});
  ASSERT_NE(t, nullptr) << "the type's create routine makes templates";
  t->Setup();
  EXPECT_EQ(t->GetPrimaryMember()->id, Member(0));
  World::xJQEntity** list;
  unsigned count;
  t->GetTemplateMembers(list, count);
  // Three slots with slot 1 empty give two members: the gap is skipped, not counted.
  EXPECT_EQ(count, 2u);
  zEntEvent(t, kEv);
  ASSERT_EQ(ProbeObject::log.size(), 2u);
  EXPECT_EQ(ProbeObject::log[0].to, Member(0));
  EXPECT_EQ(ProbeObject::log[1].to, Member(2));
  EXPECT_EQ(ProbeObject::log[1].from, kTmpl) << "the template sends";
  // The log is shared by the probes and keeps growing, so it is emptied before the next send is
  // counted.
  ProbeObject::log.clear();
  zEntEvent(t, eEvent_DisableGroupContents);
  EXPECT_EQ(ProbeObject::log.size(), 2u);
  EXPECT_EQ(ProbeObject::log[0].event, static_cast<u32>(eEvent_Disable));
  EXPECT_FALSE(xBaseIsEnabled(t->GetPrimaryMember()));
  zEntEvent(t, eEvent_EnableGroupContents);
  EXPECT_TRUE(xBaseIsEnabled(t->GetPrimaryMember()));
}

TEST_F(TemplateTest, ATemplateItsAuthorDisabledDisablesItsMembers) {
  Members();
  World::TemplateEntity* t = Template(3, {}, 0);
  t->Setup();
  EXPECT_FALSE(xBaseIsEnabled(t));
  EXPECT_FALSE(xBaseIsEnabled(t->memberList[0]));
  EXPECT_FALSE(xBaseIsEnabled(t->memberList[1]));
  // The test sends no event itself: both deliveries come out of Setup, in slot order.
  EXPECT_EQ(Trace(), std::to_string(Member(0)) + ":Disable " + std::to_string(Member(2)) + ":Disable");
}

TEST_F(TemplateTest, WhatMembersSendItGoesNoFurther) {
  // Member 0 answers kOther by sending kEv to the template.
  Members({LinkRecipe(kOther, kEv, kTmpl)});
  World::TemplateEntity* t = Template(3, {});
  t->Setup();
  zEntEvent(t->GetPrimaryMember(), kOther);
  // Had the template passed kEv on, the log would hold three entries: kOther at member 0, then kEv
  // at members 0 and 2.
  EXPECT_EQ(ProbeObject::log.size(), 1u) << "only the member's own delivery: " << Trace();
}

TEST_F(TemplateTest, ItsOwnLinkToAMemberCarriesTheEventAlone) {
  Members();
  // Both links aim at member 2, but the second fires only when the parameter's first byte is 7.
  World::TemplateEntity* t = Template(3, {LinkRecipe(kEv, kOther, Member(2)),
                                          LinkRecipe(kOther, kOther, Member(2)).Check(0x1, RecordBytes().U8(7))});
  t->Setup();
  zEntEvent(t, kEv);
  EXPECT_EQ(Trace(), std::to_string(Member(2)) + ":" + std::to_string(kOther)) << "only through the link";
  ProbeObject::log.clear();
  Vuva::EventAny seven(1), eight(1);
  seven.SetU8(0, 7);
  eight.SetU8(0, 8);
  zEntEvent(t, kOther, &eight);
  EXPECT_EQ(ProbeObject::log.size(), 2u) << "the link's parameters do not match: forwarded to all";
  ProbeObject::log.clear();
  zEntEvent(t, kOther, &seven);
  EXPECT_EQ(ProbeObject::log.size(), 1u) << "they match: the link alone";
}

TEST_F(TemplateTest, DrivenByGoesToThePrimaryMemberOnly) {
  Members();
  ProbeObject* driver = Probe(0x77);
  World::TemplateEntity* t = Template(3, {});
  t->Setup();
  Vuva::EventAny drive(24);
  // Plain forwarding puts the template's id in from; here the driver's 0x77 has to survive the
  // hop.
  zEntEvent(driver, t, eEvent_DrivenBy, &drive);
  ASSERT_EQ(ProbeObject::log.size(), 1u);
  EXPECT_EQ(ProbeObject::log[0].to, Member(0));
  EXPECT_EQ(ProbeObject::log[0].from, 0x77u) << "with the template's own sender";
  EXPECT_TRUE(ProbeObject::log[0].hadParam);
}

TEST_F(TemplateTest, ResetsAndAnEmptyTemplate) {
  // The template is set up before any member exists, so it starts with none and a null primary
  // member.
  World::TemplateEntity* t = Template(3, {});
  t->Setup();
  EXPECT_EQ(t->GetPrimaryMember(), nullptr);
  Members();
  zEntEvent(t, eEvent_DebugReset);
  EXPECT_EQ(t->memberCount, 2u) << "set up again";
  EXPECT_TRUE(ProbeObject::log.empty()) << "DebugReset goes no further";
  // A flag the author did not set is added first, so the comparison of the whole field shows that
  // Reset restores it and does not merely switch Enabled on.
  t->baseFlags |= eBaseFlag_AlwaysUpdate;
  zEntEvent(t, eEvent_Reset);
  EXPECT_EQ(t->baseFlags, eBaseFlag_Enabled) << "the authored flags";
  EXPECT_EQ(Trace(), std::to_string(Member(0)) + ":Reset " + std::to_string(Member(2)) + ":Reset") << "then forwarded";
}

}  // namespace
