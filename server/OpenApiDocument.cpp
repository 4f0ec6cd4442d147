#include "OpenApiDocument.h"

namespace quarventa::server {

namespace {

constexpr const char* kDocument = R"json({
  "openapi": "3.0.3",
  "info": {"title": "QUARVENTA control server", "version": "1"},
  "components": {
    "securitySchemes": {"bearer": {"type": "http", "scheme": "bearer"}},
    "parameters": {
      "unit": {"name": "unit", "in": "path", "required": true,
               "description": "the unit's address, its MAC (02-51-56-01-02-0A or 02:51:56:01:02:0a) or its name, percent-encoded",
               "schema": {"type": "string"}},
      "channel": {"name": "n", "in": "path", "required": true,
                  "schema": {"type": "integer", "minimum": 1, "maximum": 8}}
    },
    "schemas": {
      "Error": {"type": "object", "required": ["error"], "properties": {
        "error": {"type": "object", "required": ["code", "message"], "properties": {
          "code": {"type": "string"},
          "message": {"type": "string"},
          "candidates": {"type": "array", "items": {"type": "object",
            "required": ["address", "mac"],
            "properties": {"address": {"type": "string"}, "mac": {"type": "string"}}}}}}}},
      "Unit": {"type": "object",
        "required": ["mac", "address", "mask", "gateway", "idCode", "name", "version"],
        "properties": {
          "mac": {"type": "string", "pattern": "^([0-9A-F]{2}-){5}[0-9A-F]{2}$"},
          "address": {"type": "string"}, "mask": {"type": "string"}, "gateway": {"type": "string"},
          "idCode": {"type": "integer"}, "name": {"type": "string"}, "version": {"type": "string"}}},
      "HeardUnit": {"allOf": [{"$ref": "#/components/schemas/Unit"}, {"type": "object",
        "required": ["identity", "interface", "secondsSinceHeard", "stale"],
        "properties": {
          "identity": {"type": "string", "pattern": "^[0-9a-f]{24}$"},
          "interface": {"type": "string"},
          "secondsSinceHeard": {"type": "number", "minimum": 0},
          "stale": {"type": "boolean"}}}]},
      "Units": {"type": "object", "required": ["units"], "properties": {
        "units": {"type": "array", "items": {"$ref": "#/components/schemas/HeardUnit"}}}},
      "Status": {"type": "object", "required": ["address", "unitId", "cascadeIds", "channels"],
        "properties": {
          "address": {"type": "string"},
          "unitId": {"type": "integer"},
          "cascadeIds": {"type": "array", "items": {"type": "integer"}},
          "channels": {"type": "array", "minItems": 8, "maxItems": 8, "items": {
            "type": "object", "required": ["channel", "name", "on", "delay", "powerUp"],
            "properties": {
              "channel": {"type": "integer", "minimum": 1, "maximum": 8},
              "name": {"type": "string"}, "on": {"type": "boolean"},
              "delay": {"type": "integer"}, "powerUp": {"type": "boolean"}}}}}},
      "Names": {"type": "object", "required": ["address", "names"], "properties": {
        "address": {"type": "string"},
        "names": {"type": "array", "minItems": 8, "maxItems": 8, "items": {"type": "string"}}}},
      "SwitchBody": {"type": "object", "required": ["on"], "additionalProperties": false,
        "properties": {"on": {"type": "boolean"}}},
      "DelaysBody": {"type": "object", "required": ["delays"], "additionalProperties": false,
        "properties": {"delays": {"type": "array", "minItems": 8, "maxItems": 8,
          "items": {"type": "integer", "minimum": 0, "maximum": 300}}}},
      "PowerUpBody": {"type": "object", "required": ["channels"], "additionalProperties": false,
        "properties": {"channels": {"type": "array", "uniqueItems": true,
          "items": {"type": "integer", "minimum": 1, "maximum": 8}}}},
      "NamesBody": {"type": "object", "required": ["names"], "additionalProperties": false,
        "properties": {"names": {"type": "array", "minItems": 8, "maxItems": 8,
          "items": {"type": "string", "maxLength": 15}}}},
      "SequenceBody": {"type": "object", "required": ["direction"], "additionalProperties": false,
        "properties": {"direction": {"enum": ["on", "off"]},
          "step": {"type": "number", "minimum": 0, "maximum": 300, "nullable": true}}},
      "CycleBody": {"type": "object", "required": ["off_seconds"], "additionalProperties": false,
        "properties": {"off_seconds": {"type": "number", "minimum": 0, "maximum": 300}}},
      "JobStep": {"type": "object", "required": ["channel", "on", "skipped", "waitedSeconds"],
        "properties": {"channel": {"type": "integer", "minimum": 1, "maximum": 8},
          "on": {"type": "boolean"}, "skipped": {"type": "boolean"},
          "waitedSeconds": {"type": "number", "minimum": 0}}},
      "Job": {"type": "object",
        "required": ["id", "url", "unit", "kind", "state", "stopRequested", "steps", "skipped",
                     "stoppedAfter", "failure", "channels", "seconds"],
        "properties": {
          "id": {"type": "integer", "minimum": 1}, "url": {"type": "string"},
          "unit": {"type": "string"}, "kind": {"enum": ["sequence", "cycle", "allOff"]},
          "direction": {"enum": ["on", "off"]},
          "step": {"type": "number", "nullable": true},
          "channel": {"type": "integer"}, "offSeconds": {"type": "number"},
          "state": {"enum": ["running", "completed", "stopped", "failed"]},
          "stopRequested": {"type": "boolean"},
          "steps": {"type": "array", "items": {"$ref": "#/components/schemas/JobStep"}},
          "skipped": {"type": "array", "items": {"type": "integer"}},
          "stoppedAfter": {"type": "integer", "nullable": true},
          "failure": {"type": "string", "nullable": true},
          "failureCode": {"enum": ["unit-silent", "unit-refused", null], "nullable": true},
          "channels": {"type": "array", "items": {"type": "boolean"}, "nullable": true},
          "seconds": {"type": "number", "minimum": 0}}},
      "Jobs": {"type": "object", "required": ["jobs"], "properties": {
        "jobs": {"type": "array", "items": {"$ref": "#/components/schemas/Job"}}}},
      "NetworkBody": {"type": "object", "minProperties": 1, "additionalProperties": false,
        "properties": {"name": {"type": "string", "maxLength": 31}, "address": {"type": "string"},
          "mask": {"type": "string"}, "gateway": {"type": "string"}}}
    },
    "responses": {
      "Error": {"description": "refused: 400 bad input, 401 no or a wrong token, 403 a foreign Host or Origin, 404 no such unit or path, 405 another method, 409 a name held by more than one unit, 413 a body over 64 KiB, 415 a change that is not JSON, 431 headers over 8 KiB, 502 the unit does not show the change, 503 the server is full, 504 the unit did not answer",
        "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Error"}}}},
      "JobStarted": {"description": "the job has started; Location names it",
        "headers": {"Location": {"schema": {"type": "string"}}},
        "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Job"}}}},
      "Job": {"description": "the job",
        "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Job"}}}},
      "Status": {"description": "the unit's status as read back",
        "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Status"}}}}
    }
  },
  "security": [{}, {"bearer": []}],
  "paths": {
    "/api/v1/units": {"get": {"summary": "every unit heard",
      "responses": {"200": {"description": "the units",
        "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Units"}}}},
        "default": {"$ref": "#/components/responses/Error"}}}},
    "/api/v1/units/{unit}": {"parameters": [{"$ref": "#/components/parameters/unit"}],
      "get": {"summary": "the unit's status: channels with names, delays, power-up outputs, IDs",
        "responses": {"200": {"$ref": "#/components/responses/Status"},
                      "default": {"$ref": "#/components/responses/Error"}}}},
    "/api/v1/units/{unit}/channels/{n}": {"parameters": [{"$ref": "#/components/parameters/unit"},
        {"$ref": "#/components/parameters/channel"}],
      "put": {"summary": "switch a channel; answered once the unit's status shows it",
        "requestBody": {"required": true, "content": {"application/json": {"schema": {"$ref": "#/components/schemas/SwitchBody"}}}},
        "responses": {"200": {"$ref": "#/components/responses/Status"},
                      "default": {"$ref": "#/components/responses/Error"}}}},
    "/api/v1/units/{unit}/delays": {"parameters": [{"$ref": "#/components/parameters/unit"}],
      "put": {"summary": "write the eight delays, 0 to 300 s",
        "requestBody": {"required": true, "content": {"application/json": {"schema": {"$ref": "#/components/schemas/DelaysBody"}}}},
        "responses": {"200": {"$ref": "#/components/responses/Status"},
                      "default": {"$ref": "#/components/responses/Error"}}}},
    "/api/v1/units/{unit}/power-up": {"parameters": [{"$ref": "#/components/parameters/unit"}],
      "put": {"summary": "write which outputs come on at power-up",
        "requestBody": {"required": true, "content": {"application/json": {"schema": {"$ref": "#/components/schemas/PowerUpBody"}}}},
        "responses": {"200": {"$ref": "#/components/responses/Status"},
                      "default": {"$ref": "#/components/responses/Error"}}}},
    "/api/v1/units/{unit}/names": {"parameters": [{"$ref": "#/components/parameters/unit"}],
      "put": {"summary": "rename the eight channels",
        "requestBody": {"required": true, "content": {"application/json": {"schema": {"$ref": "#/components/schemas/NamesBody"}}}},
        "responses": {"200": {"description": "the names as read back",
          "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Names"}}}},
                      "default": {"$ref": "#/components/responses/Error"}}}},
    "/api/v1/units/{unit}/network": {"parameters": [{"$ref": "#/components/parameters/unit"}],
      "put": {"summary": "change the unit's name and network settings; answered once its report shows them",
        "requestBody": {"required": true, "content": {"application/json": {"schema": {"$ref": "#/components/schemas/NetworkBody"}}}},
        "responses": {"200": {"description": "the unit as it now reports itself",
          "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Unit"}}}},
                      "default": {"$ref": "#/components/responses/Error"}}}},
    "/api/v1/units/{unit}/sequence": {"parameters": [{"$ref": "#/components/parameters/unit"}],
      "post": {"summary": "switch the channels on (1 to 8) or off (8 to 1), each after its delay or the step; one job per unit at a time (409 otherwise)",
        "requestBody": {"required": true, "content": {"application/json": {"schema": {"$ref": "#/components/schemas/SequenceBody"}}}},
        "responses": {"202": {"$ref": "#/components/responses/JobStarted"},
                      "default": {"$ref": "#/components/responses/Error"}}}},
    "/api/v1/units/{unit}/channels/{n}/cycle": {"parameters": [{"$ref": "#/components/parameters/unit"},
        {"$ref": "#/components/parameters/channel"}],
      "post": {"summary": "the channel off, the off-time, on again",
        "requestBody": {"required": true, "content": {"application/json": {"schema": {"$ref": "#/components/schemas/CycleBody"}}}},
        "responses": {"202": {"$ref": "#/components/responses/JobStarted"},
                      "default": {"$ref": "#/components/responses/Error"}}}},
    "/api/v1/jobs": {"get": {"summary": "the running jobs and the last 64 ended",
      "responses": {"200": {"description": "the jobs",
        "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Jobs"}}}},
        "default": {"$ref": "#/components/responses/Error"}}}},
    "/api/v1/jobs/{id}": {"parameters": [{"name": "id", "in": "path", "required": true, "schema": {"type": "integer"}}],
      "get": {"summary": "the job's progress",
        "responses": {"200": {"$ref": "#/components/responses/Job"},
                      "default": {"$ref": "#/components/responses/Error"}}},
      "delete": {"summary": "stop the job between two steps; answered once it has stopped, with where (409 when it has ended already)",
        "responses": {"200": {"$ref": "#/components/responses/Job"},
                      "default": {"$ref": "#/components/responses/Error"}}}},
    "/api/v1/events": {"get": {"summary": "Server-Sent Events of the engine's events; id is the event's sequence number, Last-Event-ID replays the last 1,024, else a reset event",
      "parameters": [{"name": "unit", "in": "query", "required": false,
        "description": "comma-separated units to follow (and watch while the stream lasts)",
        "schema": {"type": "string"}},
        {"name": "Last-Event-ID", "in": "header", "required": false, "schema": {"type": "string"}}],
      "responses": {"200": {"description": "the stream", "content": {"text/event-stream": {"schema": {"type": "string"}}}},
                    "default": {"$ref": "#/components/responses/Error"}}}},
    "/api/v1/openapi.json": {"get": {"summary": "this document",
      "responses": {"200": {"description": "OpenAPI 3", "content": {"application/json": {"schema": {"type": "object"}}}}}}}
  }
})json";

}  // namespace

const Json& OpenApiDocument() {
    static const Json document = Json::parse(kDocument);
    return document;
}

}  // namespace quarventa::server
