/*
 * Draws frames and badges over the components in the item list and turns clicks on them into calls
 * on the processor. setItems fills two parallel lists, the items and safe pointers to their
 * components; paint and mouseDown walk them by index and skip a component that is gone or hidden.
 * The processor holds the mappings and the learning state, and refresh() compares a revision and a
 * flag with the last ones seen to decide on a redraw. Menus and the confirmation answer later, so
 * their callbacks carry a safe pointer to the overlay.
 */
#include "ui/panels/LearnOverlay.h"

#include "engine/BrumvaleAudioProcessor.h"
#include "ui/controls/Palette.h"
#include "ui/panels/LivePanel.h"

#include <cmath>

namespace bv
{
namespace
{
const juce::Colour badgeFill { 0xe0101418 };
const juce::Colour bannerFill { 0xf0080a0e };
} // namespace

// The order here is the order of the menu entries and of the parts of the pad's badge. Target and
// mode together name a mapping, so the same pair must go to the learn, describe and remove calls.
const std::vector<LearnOverlay::PadTarget>& LearnOverlay::padTargets()
{
    static const std::vector<PadTarget> targets {
        { "liveFxX", 0, "X (beat length / size) - knob or fader", "X" },
        { "liveFxY", 0, "Y (amount) - knob or fader", "Y" },
        { "liveFxOn", 3, "On while held - pad or key", "On" },
    };
    return targets;
}

LearnOverlay::LearnOverlay (BrumvaleAudioProcessor& p) : processor (p)
{
    setOpaque (false);
    setWantsKeyboardFocus (true);
}

LearnOverlay::~LearnOverlay() = default;

void LearnOverlay::setItems (std::vector<Learnable> list)
{
    items = std::move (list);
    // Rebuilt together with items, since liveComponent(i) must answer for items[i].
    watched.clear();
    for (const auto& item : items)
        watched.emplace_back (item.component);
    repaint();
}

juce::Component* LearnOverlay::liveComponent (size_t index) const
{
    if (index >= watched.size())
        return nullptr;
    auto* c = watched[index].getComponent();
    return c != nullptr && c->isVisible() ? c : nullptr;
}

juce::Rectangle<float> LearnOverlay::frameOf (juce::Component& c) const
{
    // Converts from the control's own coordinates to the overlay's, so controls nested at
    // different depths line up.
    const auto bounds = getLocalArea (&c, c.getLocalBounds()).toFloat().expanded (1.0f);
    return bounds.withSize (juce::jmax (0.0f, bounds.getWidth()), juce::jmax (0.0f, bounds.getHeight()));
}

bool LearnOverlay::isArmed (const Learnable& item) const
{
    // The flag is checked first: pendingLearn counts only while learning is on.
    if (! processor.learning.load())
        return false;
    const auto& pending = processor.pendingLearn;
    if (item.isPad)
    {
        // The pad is one item for three targets, so a pending learn for any of them lights it.
        for (const auto& t : padTargets())
            if (pending.target == t.target)
                return true;
        return false;
    }
    // Items may share a parameter and differ only in mode or value, so all three must match. The
    // value is a float and gets a tolerance: 0.5 and 0.50005 count as equal.
    return pending.target == item.paramId && pending.mode == item.mode && std::abs (pending.value - item.value) < 1.0e-4f;
}

juce::String LearnOverlay::badgeText (const Learnable& item) const
{
    if (! item.isPad)
        return processor.describeMidiMapping (item.paramId, item.mode, item.value);

    // Unmapped targets are left out: with X and On mapped, the badge has an "X: " part and an "On:
    // " part, and with none mapped it is empty, which paint takes as unmapped.
    juce::StringArray parts;
    for (const auto& t : padTargets())
        if (const auto d = processor.describeMidiMapping (t.target, t.mode, 0.0f); d.isNotEmpty())
            parts.add (juce::String (t.badge) + ": " + d);
    return parts.joinIntoString ("  ");
}

juce::String LearnOverlay::bannerText() const
{
    return processor.learning.load() ? "Now move a knob or press a pad on your MIDI controller (Esc: cancel)"
                                     : "MIDI LEARN: click a control to map it. Right-click removes. Esc / DONE: finish";
}

juce::Rectangle<int> LearnOverlay::doneArea() const
{
    const auto reduced = bannerArea.reduced (3);
    // Right-aligned and at most 64 px wide. A 400 x 30 banner at the origin reduces to x 3 to 397,
    // so DONE covers x 333 to 397.
    return reduced.withLeft (reduced.getRight() - juce::jmin (64, reduced.getWidth()));
}

bool LearnOverlay::hitTest (int x, int y)
{
    // Returning false makes JUCE offer the click to whatever lies behind the overlay. The holes
    // are in the overlay's coordinates.
    for (const auto& hole : holes)
        if (hole.contains (x, y))
            return false;
    return true;
}

void LearnOverlay::refresh()
{
    const int revision = processor.mappingRevision;
    const bool learningNow = processor.learning.load();
    if (revision != lastRevision || learningNow != lastLearning)
    {
        lastRevision = revision;
        lastLearning = learningNow;
        repaint();
    }
}

void LearnOverlay::openMenu (juce::PopupMenu menu, juce::Component* target)
{
    // The hook, when set, takes the menu in place of the screen. Without a target component the
    // menu opens at the mouse.
    if (showMenu)
        showMenu (std::move (menu), target);
    else
        menu.showMenuAsync (target != nullptr ? juce::PopupMenu::Options().withTargetComponent (target)
                                              : juce::PopupMenu::Options().withMousePosition());
}

juce::PopupMenu LearnOverlay::buildPadMenu (bool removing)
{
    juce::PopupMenu menu;
    juce::Component::SafePointer<LearnOverlay> safe (this);
    for (const auto& t : padTargets())
    {
        const auto d = processor.describeMidiMapping (t.target, t.mode, 0.0f);
        const auto text = juce::String (removing ? "Remove " : "Learn ") + t.label + (d.isNotEmpty() ? "  [" + d + "]" : "");
        const juce::String target = t.target;
        const int mode = t.mode;
        // An unmapped target is greyed out when removing but can be chosen when learning, where
        // the bracketed text shows its present mapping.
        if (removing)
            menu.addItem (text, d.isNotEmpty(), false, [safe, target, mode] {
                if (safe == nullptr)
                    return;
                safe->processor.removeMidiMapping (target, mode, 0.0f);
                safe->refresh();
                safe->repaint();
            });
        else
            menu.addItem (text, true, false, [safe, target, mode] {
                if (safe == nullptr)
                    return;
                safe->processor.beginMidiLearn (target, mode, 0.0f);
                safe->refresh();
                // Moving from one target to another while learning is already on may leave the
                // flag unchanged, so the repaint does not rely on refresh().
                safe->repaint();
            });
    }
    return menu;
}

juce::PopupMenu LearnOverlay::buildEmptySpotMenu()
{
    juce::PopupMenu menu;
    juce::Component::SafePointer<LearnOverlay> safe (this);
    menu.addItem ("Remove all MIDI mappings", ! processor.mappings.empty(), false, [safe] {
        if (safe != nullptr)
            safe->askToRemoveAll();
    });
    return menu;
}

void LearnOverlay::askToRemoveAll()
{
    const int n = (int) processor.mappings.size();
    if (n == 0)
        return;

    // Mappings are not part of undo: one question before they all go.
    juce::Component::SafePointer<LearnOverlay> safe (this);
    auto options = juce::MessageBoxOptions()
                       .withIconType (juce::MessageBoxIconType::QuestionIcon)
                       .withTitle ("Clear MIDI mappings")
                       .withMessage (n == 1 ? juce::String ("Remove the 1 MIDI mapping?")
                                            : "Remove all " + juce::String (n) + " MIDI mappings?")
                       .withButton ("Remove")
                       .withButton ("Cancel")
                       .withAssociatedComponent (this);
    auto onResult = [safe] (int result) {
        // Result 1 stands for the first button, Remove; any other result keeps the mappings. The
        // overlay may have been deleted while the question was open.
        if (result != 1 || safe == nullptr)
            return;
        safe->processor.mappings.clear();
        // The list was emptied directly, so the lookup is rebuilt straight after it.
        safe->processor.rebuildMidiLookup();
        safe->refresh();
        safe->repaint();
    };
    if (dialogs.showMessage)
        dialogs.showMessage (options, std::move (onResult));
    else
        juce::AlertWindow::showAsync (options, std::move (onResult));
}

void LearnOverlay::mouseDown (const juce::MouseEvent& e)
{
    const auto point = e.getPosition();
    const bool secondary = isSecondaryClick (e);

    // The banner is tested before the items, so a control underneath it cannot be armed or cleared
    // through it.
    if (bannerArea.contains (point))
    {
        if (! secondary && doneArea().contains (point) && onDone)
            onDone(); // may delete this overlay: nothing after it
        return;
    }

    // The first item in list order that contains the point wins, so where controls overlap the
    // order given to setItems decides.
    for (size_t i = 0; i < items.size(); ++i)
    {
        auto* c = liveComponent (i);
        if (c == nullptr || ! getLocalArea (c, c->getLocalBounds()).contains (point))
            continue;

        // A copy, which stays valid even if a call below leads to the item list being replaced.
        const auto item = items[i];
        if (item.isPad)
        {
            openMenu (buildPadMenu (secondary), c);
            return;
        }
        // A plain click works as a switch: it arms the item, and a second click on the armed item
        // cancels. A secondary click removes the mapping at once, without a menu.
        if (secondary)
            processor.removeMidiMapping (item.paramId, item.mode, item.value);
        else if (isArmed (item))
            processor.cancelMidiLearn();
        else
            processor.beginMidiLearn (item.paramId, item.mode, item.value);
        refresh();
        repaint();
        return;
    }

    // A plain click on an empty spot leaves an armed item armed.
    if (secondary)
        openMenu (buildEmptySpotMenu(), nullptr);
    repaint();
}

void LearnOverlay::paint (juce::Graphics& g)
{
    {
        // The holes are cut from the clip for the dimming alone; the block's end restores it, so
        // frames and badges can still be drawn across a hole.
        juce::Graphics::ScopedSaveState saved (g);
        for (const auto& hole : holes)
            g.excludeClipRegion (hole);
        g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0x59));
    }

    const auto font = labelFont (9.5f, true);
    g.setFont (font);
    for (size_t i = 0; i < items.size(); ++i)
    {
        auto* c = liveComponent (i);
        if (c == nullptr)
            continue;
        const auto& item = items[i];
        const auto frame = frameOf (*c);
        const auto text = badgeText (item);

        if (isArmed (item))
        {
            g.setColour (colours::glow.withAlpha ((juce::uint8) 0x1f));
            g.fillRoundedRectangle (frame, 4.0f);
            g.setColour (colours::glow);
            g.drawRoundedRectangle (frame, 4.0f, 2.0f);
        }
        else
        {
            g.setColour (text.isNotEmpty() ? colours::fm.withAlpha ((juce::uint8) 0xe6) : colours::textDim.withAlpha ((juce::uint8) 0x80));
            g.drawRoundedRectangle (frame, 4.0f, 1.0f);
        }

        if (text.isNotEmpty())
        {
            // The badge fits its text plus 8 px but stays within the frame's width, or 40 px if
            // that is more. Text 80 px wide on a 60 px frame gets a 60 px badge, and
            // drawFittedText squeezes the words.
            const float width = juce::jmin (std::ceil (font.getStringWidthFloat (text)) + 8.0f, juce::jmax (40.0f, frame.getWidth()));
            const juce::Rectangle<float> badge (frame.getRight() - width, frame.getY() - 7.0f, width, 13.0f);
            g.setColour (badgeFill);
            g.fillRoundedRectangle (badge, 3.0f);
            g.setColour (colours::text);
            g.drawFittedText (text, badge.toNearestInt(), juce::Justification::centred, 1, 0.7f);
        }
    }

    if (bannerArea.isEmpty())
        return;
    const auto banner = bannerArea.toFloat();
    g.setColour (bannerFill);
    g.fillRoundedRectangle (banner, 4.0f);
    g.setColour (colours::glow.withAlpha ((juce::uint8) 0xcc));
    g.drawRoundedRectangle (banner.reduced (0.5f), 4.0f, 1.0f);
    const auto done = doneArea();
    g.setColour (colours::glow);
    g.fillRoundedRectangle (done.toFloat(), 3.0f);
    g.setColour (juce::Colours::black);
    g.setFont (labelFont (10.5f, true));
    g.drawText ("DONE", done, juce::Justification::centred, false);

    g.setColour (colours::text);
    // The 86 px are 8 on the left and 78 on the right. In a 400 px banner at x 0 the words end at
    // 322, 11 px before DONE.
    g.drawFittedText (bannerText(), { bannerArea.getX() + 8, bannerArea.getY(), juce::jmax (0, bannerArea.getWidth() - 86), bannerArea.getHeight() },
                      juce::Justification::centred, 1, 0.7f);
}
} // namespace bv
