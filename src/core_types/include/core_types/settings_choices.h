#pragma once

// The settings' choices as the program acts on them, each with the one table of the texts it
// is stored as in settings.json. A stored text the table does not know acts as the table's
// `unknown` value and is kept as it was read, so a record written back holds it unchanged.

#include <optional>
#include <string>
#include <string_view>

namespace velmaris {

enum class PrintScaling { Fit, Fill, Actual };
enum class PrintOrientation {
    Auto,       // the first label's own orientation
    Portrait,
    Landscape,
    AsPrinter,  // the printer's own setting stays (a stored text no other value has)
};
enum class PdfQuality { Lossless, Compressed };
// How detected files are taken: queued for the operator's "Yazdır", or processed at once.
enum class WorkMode { Manual, Automatic };

template <class Choice>
struct ChoiceText {
    Choice value;
    std::string_view text;
};

template <class Choice>
struct ChoiceTable;

template <>
struct ChoiceTable<PrintScaling> {
    static constexpr ChoiceText<PrintScaling> entries[] = {
        {PrintScaling::Fit, "fit"}, {PrintScaling::Fill, "fill"}, {PrintScaling::Actual, "actual"}};
    static constexpr PrintScaling unknown = PrintScaling::Fit;
};

template <>
struct ChoiceTable<PrintOrientation> {
    static constexpr ChoiceText<PrintOrientation> entries[] = {{PrintOrientation::Auto, "auto"},
                                                               {PrintOrientation::Portrait, "portrait"},
                                                               {PrintOrientation::Landscape, "landscape"}};
    static constexpr PrintOrientation unknown = PrintOrientation::AsPrinter;
};

template <>
struct ChoiceTable<PdfQuality> {
    static constexpr ChoiceText<PdfQuality> entries[] = {{PdfQuality::Lossless, "high"},
                                                         {PdfQuality::Compressed, "compressed"}};
    static constexpr PdfQuality unknown = PdfQuality::Lossless;
};

template <>
struct ChoiceTable<WorkMode> {
    static constexpr ChoiceText<WorkMode> entries[] = {{WorkMode::Manual, "manual"}, {WorkMode::Automatic, "auto"}};
    static constexpr WorkMode unknown = WorkMode::Manual;
};

// The value a stored text names; nothing for a text the table lacks (compared exactly: "AUTO"
// is not "auto").
template <class Choice>
constexpr std::optional<Choice> known_choice(std::string_view text)
{
    for (const auto& entry : ChoiceTable<Choice>::entries)
        if (entry.text == text)
            return entry.value;
    return std::nullopt;
}

// What a stored text acts as.
template <class Choice>
constexpr Choice choice_from_text(std::string_view text)
{
    return known_choice<Choice>(text).value_or(ChoiceTable<Choice>::unknown);
}

// The text a value is stored as; empty for a value only an unknown text gives.
template <class Choice>
constexpr std::string_view choice_text(Choice value)
{
    for (const auto& entry : ChoiceTable<Choice>::entries)
        if (entry.value == value)
            return entry.text;
    return {};
}

// A choice as read from (and written to) the settings file.
template <class Choice>
class StoredChoice {
public:
    constexpr StoredChoice(Choice value) : m_value(value) {}  // NOLINT: a value is a choice

    static StoredChoice from_text(std::string_view text)
    {
        StoredChoice choice(choice_from_text<Choice>(text));
        if (!known_choice<Choice>(text))
            choice.m_unknown_text = std::string(text);
        return choice;
    }

    constexpr Choice value() const { return m_value; }
    // As stored: the unknown text read, else the value's own.
    std::string text() const { return m_unknown_text ? *m_unknown_text : std::string(choice_text(m_value)); }

    constexpr bool operator==(Choice value) const { return m_value == value; }
    bool operator==(const StoredChoice&) const = default;

private:
    Choice m_value;
    std::optional<std::string> m_unknown_text;
};

}  // namespace velmaris
