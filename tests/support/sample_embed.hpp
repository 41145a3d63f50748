#pragma once
// A bot's rich card with every member set, as the Discord model reads it: what the model test
// expects from the card's JSON and what the copy test converts.
#include "discord/models/embed.hpp"

namespace testing_support {

inline discord::Embed full_sample_embed() {
    discord::Embed full;
    full.title = "Build #12";
    full.description = "All green";
    full.url = "https://ci.test/12";
    full.color = 5763719;
    full.timestamp = "2024-01-02T03:04:05.000000+00:00";
    full.author_name = "CI";
    full.author_url = "https://ci.test";
    full.author_icon_url = "https://ci.test/i.png";
    full.footer_text = "took 3m";
    full.footer_icon_url = "https://ci.test/f.png";
    full.fields = {{"Tests", "812", true}, {"Coverage", "91%", false}};
    full.image_url = "https://ci.test/chart.png";
    full.thumbnail_url = "https://ci.test/t.png";
    return full;
}

}  // namespace testing_support
