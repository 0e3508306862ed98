-- The loop of call.txt.
local function step(x, v, i) return x + v * 3 + i % 7 end
local a = {}
for k = 0, 99 do a[k] = k end
local x, i, n = 0, 0, 10000000
while i < n do x = step(x, a[i % 100], i); i = i + 1 end
print(x)
