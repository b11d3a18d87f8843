-- One tools/call of echo per request, in the session and with the token the driver passes:
-- wrk -s echo_call.lua URL -- SESSION_ID [TOKEN]
local session, token
function init(args)
  session = args[1]
  token = args[2]
end
function request()
  local headers = {["Content-Type"] = "application/json", ["Accept"] = "application/json, text/event-stream",
                   ["Mcp-Session-Id"] = session, ["MCP-Protocol-Version"] = "2025-06-18"}
  if token and token ~= "" then
    headers["Authorization"] = "Bearer " .. token
  end
  return wrk.format("POST", nil, headers,
    '{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"echo","arguments":{"text":"hi"}}}')
end
