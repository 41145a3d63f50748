#pragma once
// The model collection of the client library in one include, for the library's top-level
// header and for callers that handle many kinds of records. Adds nothing of its own.
#include "corvane/enums.hpp"
#include "corvane/models/cdn.hpp"
#include "corvane/models/channel.hpp"
#include "corvane/models/embed.hpp"
#include "corvane/models/emoji.hpp"
#include "corvane/models/guild.hpp"
#include "corvane/models/member.hpp"
#include "corvane/models/message.hpp"
#include "corvane/models/partial_emoji.hpp"
#include "corvane/models/profile.hpp"
#include "corvane/models/raw_reaction_events.hpp"
#include "corvane/models/reaction.hpp"
#include "corvane/models/role.hpp"
#include "corvane/models/snowflake_time.hpp"
#include "corvane/models/user.hpp"
#include "corvane/models/webhook.hpp"
