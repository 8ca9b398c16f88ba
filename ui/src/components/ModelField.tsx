import { useEffect, useRef, useState } from 'preact/hooks';
import { errorText } from '../state/errorText';
import type { ModelInfo } from '../state/modelCatalog';
import { findModel } from '../state/modelCatalog';

interface ModelFieldProps {
  id: string;
  label: string;
  value: string;
  catalog: readonly ModelInfo[];
  onChange: (value: string) => void;
  // Asks the service for its models; their ids join the suggestions.
  fetchModels?: () => Promise<string[]>;
  // The service the fetched models came from: when it changes, they are forgotten.
  source?: string;
}

// A free model id with the catalogue (and, once fetched, the service's own
// models) as suggestions and, for a known id, its speed and quality advice.
export function ModelField({
  id,
  label,
  value,
  catalog,
  onChange,
  fetchModels,
  source,
}: ModelFieldProps) {
  const known = findModel(catalog, value);
  const listId = `${id}-models`;
  const [fetched, setFetched] = useState<string[]>([]);
  const [fetching, setFetching] = useState(false);
  const [fetchNote, setFetchNote] = useState('');
  // Counts the services this field has been bound to, so that a list that arrives for an
  // earlier one is dropped.
  const bound = useRef(0);
  useEffect(() => {
    if (bound.current++ === 0) return;
    setFetched([]);
    setFetchNote('');
    setFetching(false);
  }, [source]);
  const fetchList = () => {
    if (!fetchModels || fetching) return;
    const asked = bound.current;
    const current = () => asked === bound.current;
    setFetching(true);
    setFetchNote('正在获取模型列表…');
    fetchModels().then(
      (ids) => {
        if (!current()) return;
        setFetched(ids);
        setFetchNote(`已获取 ${ids.length} 个模型，可在输入框中选择或继续手动输入。`);
        setFetching(false);
      },
      (error: unknown) => {
        if (!current()) return;
        setFetchNote(errorText(error));
        setFetching(false);
      },
    );
  };
  const catalogIds = new Set(catalog.map((model) => model.id));
  return (
    <label class="input-field model-field">
      <span class="field-label model-field-label">
        {label}
        {fetchModels && (
          <button
            type="button"
            class="fetch-models"
            disabled={fetching}
            onClick={(event) => {
              event.preventDefault();
              fetchList();
            }}
          >
            获取模型列表
          </button>
        )}
      </span>
      <input
        type="text"
        list={listId}
        value={value}
        placeholder="输入完整模型 ID"
        spellcheck={false}
        autocomplete="off"
        onInput={(event) => onChange(event.currentTarget.value)}
      />
      <datalist id={listId}>
        {catalog.map((model) => (
          <option key={model.id} value={model.id} label={model.name} />
        ))}
        {fetched
          .filter((model) => !catalogIds.has(model))
          .map((model) => (
            <option key={model} value={model} />
          ))}
      </datalist>
      {fetchNote && <small class="model-fetch-note">{fetchNote}</small>}
      {known ? (
        <div class="model-advice">
          <strong>{known.name}</strong>
          <span class="model-tags">
            <span>速度：{known.speed}</span>
            <span>准确率：{known.quality}</span>
          </span>
          <small>{known.note}</small>
        </div>
      ) : value.trim() === '' ? (
        <small class="model-custom">尚未填写模型 ID。</small>
      ) : (
        <small class="model-custom">
          当前使用自定义模型 ID；请确认所选 API 服务支持该模型和对应能力。
        </small>
      )}
    </label>
  );
}
